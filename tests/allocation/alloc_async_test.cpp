// The asynchronous clients under refused allocations: a request on a
// session the client holds (with an earlier one in flight), a request that
// opens the session, the completion functions (also for a number the
// engine was never given), ending the client, Init, and offline IFE with
// its input dump.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cutils/properties.h>

#include <memory>
#include <string>

#include "AllocationSweep.h"
#include "FailingAllocator.h"
#include "AsyncDrivers.h"
#include "BuildConfig.h"
#include "ResourcepoolUtils.h"
#include "enginestub/EngineStub.h"

namespace {

using alloctest::SweepPath;
using asynctest::Kind;

const std::string kLongName = "a client name far longer than any small-string buffer";
constexpr int kFrames = 8;

struct KindLines {
	const char* tag;
	const char* process; // the process operation's name
	const char* completion;
};

KindLines LinesOf(Kind kind)
{
	switch (kind) {
	case Kind::RawUnpack:
		return { "rawunpack", "Process", "RawUnpackCallback" };
	case Kind::Raw2Jpeg:
		return { "raw2jpeg", "Process", "Raw2JpegCallback" };
	case Kind::IFE:
		return { "IFEClient", "process", "ifeCallback" };
	default:
		return { "ipestreaming", "Process", "IPECallback" };
	}
}

class AsyncAllocationTest : public alloctest::AllocationSweepTest
{
protected:
	void TearDown() override
	{
		mDriver.reset();
		property_set(ResourcepoolUtils::kDumpProperty, "0");
		AllocationSweepTest::TearDown();
	}

	// A new client of `kind` on a forgetful engine that completes only
	// when asked.
	void Fresh(Kind kind)
	{
		if (mDriver)
			mDriver->End();
		enginestub::Reset();
		enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
		mDriver = asynctest::MakeDriver(kind);
		mDriver->Init();
		for (int& count : mReported)
			count = 0;
		mLastIndex = -1;
	}

	// Reported completions are counted without the heap: the caller's
	// function runs inside the armed call.
	int Submit(int frameNum, int bufferIndex = 0)
	{
		auto done = [this](int frame, int index) {
			if (frame >= 0 && frame < kFrames)
				mReported[frame]++;
			mLastIndex = index;
		};
		return mDriver->Submit(frameNum, bufferIndex, done, &mRequest[frameNum]);
	}

	// Runs what is pending; every frame in `frames` was reported once.
	void ExpectReportedOnce(std::initializer_list<int> frames)
	{
		enginestub::RunPendingCompletions();
		for (int frame : frames) {
			EXPECT_EQ(mReported[frame], 1) << "frame " << frame;
			EXPECT_TRUE(mRequest[frame].expired()) << "frame " << frame;
		}
	}

	// The request was refused as if it had never been made; the client
	// serves the next one with the same number.
	void ExpectRefusedRequest(Kind kind, int status, size_t processedBefore)
	{
		EXPECT_EQ(status, mDriver->NoSessionStatus());
		ExpectOutOfMemoryLine(LinesOf(kind).tag, LinesOf(kind).process);
		EXPECT_EQ(enginestub::ProcessCalls().size(), processedBefore);
		EXPECT_TRUE(mRequest[2].expired()) << "nothing keeps the refused request";
		EXPECT_EQ(Submit(2), 0);
		ExpectReportedOnce({ 2 });
	}

	std::vector<SweepPath> RequestPaths(Kind kind)
	{
		std::string name = asynctest::KindName(kind);
		auto call = [this] { return Submit(2); };
		return {
			{ name + ", session kept, one request in flight",
			  [this, kind] {
				  Fresh(kind);
				  ASSERT_EQ(Submit(1), 0);
			  },
			  call,
			  [this, kind](int status) {
				  ASSERT_EQ(alloctest::OpenSessions().size(), 1u);
				  ExpectRefusedRequest(kind, status, 1);
				  EXPECT_EQ(mReported[1], 1)
					  << "the request in flight still completes once";
				  EXPECT_EQ(enginestub::Sessions().size(), 1u);
			  },
			  [this](int status) {
				  EXPECT_EQ(status, 0);
				  ExpectReportedOnce({ 1, 2 });
			  },
			  3 },
			{ name + ", session opened by the request", [this, kind] { Fresh(kind); }, call,
			  [this, kind](int status) {
				  EXPECT_TRUE(alloctest::OpenSessions().empty());
				  alloctest::ExpectEveryCreatedSessionEnded();
				  ExpectRefusedRequest(kind, status, 0);
			  },
			  [this](int status) {
				  EXPECT_EQ(status, 0);
				  ExpectReportedOnce({ 2 });
			  },
			  3 },
			{ name + " completion",
			  [this, kind] {
				  Fresh(kind);
				  ASSERT_EQ(Submit(3), 0);
			  },
			  [] {
				  enginestub::RunPendingCompletions();
				  return 0;
			  },
			  [this, kind](int) {
				  ExpectOutOfMemoryLine(LinesOf(kind).tag, LinesOf(kind).completion);
				  ExpectReportedOnce({ 3 });
			  },
			  [this](int) { ExpectReportedOnce({ 3 }); } },
			{ name + " ended (Destroy or Stop) with one request in flight",
			  [this, kind] {
				  Fresh(kind);
				  ASSERT_EQ(Submit(1), 0);
			  },
			  [this] {
				  mDriver->End();
				  return 0;
			  },
			  [](int) { ADD_FAILURE() << "ending the client allocated"; },
			  [this](int) {
				  EXPECT_TRUE(alloctest::OpenSessions().empty());
				  alloctest::ExpectEveryCreatedSessionEnded();
				  EXPECT_TRUE(mRequest[1].expired());
			  } },
		};
	}

	std::unique_ptr<asynctest::Driver> mDriver;
	int mReported[kFrames] = {};
	int mLastIndex = -1;
	std::weak_ptr<void> mRequest[kFrames];
};

TEST_F(AsyncAllocationTest, EveryAllocationPointGivesTheFailureStatus)
{
	std::vector<SweepPath> table;
	for (Kind kind : asynctest::AllKinds())
		for (SweepPath& path : RequestPaths(kind))
			table.push_back(std::move(path));

	// An engine that names a request it was never given: the number is
	// entered with 0, or, refused, reported as 0 all the same.
	auto unknownNumberReported = [this](int) {
		EXPECT_EQ(mReported[0], 1);
		EXPECT_EQ(mLastIndex, 6);
		EXPECT_TRUE(mRequest[4].expired());
	};
	table.push_back({ "RawUnpack completion naming a number never issued",
			  [this] {
				  Fresh(Kind::RawUnpack);
				  ASSERT_EQ(Submit(4, 6), 0);
			  },
			  [] {
				  enginestub::RunPendingCompletionAs(0, 4242);
				  return 0;
			  },
			  [this, unknownNumberReported](int status) {
				  ExpectOutOfMemoryLine("rawunpack", "RawUnpackCallback");
				  unknownNumberReported(status);
			  },
			  unknownNumberReported, 1 });

	// The dump's file name is built on the heap, before the session opens.
	// The dump reads the whole input image, so this request has one.
	mkdir(RP_DUMP_DIR, 0755);
	static unsigned char image[64 * 48 * 2];
	std::shared_ptr<IFEClient> dumping;
	auto dumpedRequest = [this, &dumping](int frameNum) {
		auto info = std::make_shared<IfeProcInfo>();
		info->width = 64;
		info->height = 48;
		info->stride = 64;
		info->addr = image;
		info->outputs.push_back({ 32, 24, {}, image });
		info->frameNum = frameNum;
		info->callback = [this](int frame) { mReported[frame]++; };
		mRequest[frameNum] = info;
		return dumping->process(std::move(info));
	};
	table.push_back({ "IFE with the input dump on",
			  [&dumping] {
				  property_set(ResourcepoolUtils::kDumpProperty, "1");
				  enginestub::Reset();
				  enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
				  if (dumping)
					  dumping->Destroy();
				  dumping = GetResourcePool()->CreateIFEClient();
				  dumping->Init();
			  },
			  [dumpedRequest] { return dumpedRequest(2); },
			  [this, dumpedRequest](int status) {
				  EXPECT_EQ(status, 1);
				  ExpectOutOfMemoryLine("IFEClient", "process");
				  EXPECT_TRUE(enginestub::ProcessCalls().empty());
				  EXPECT_TRUE(alloctest::OpenSessions().empty());
				  alloctest::ExpectEveryCreatedSessionEnded();
				  EXPECT_TRUE(mRequest[2].expired());
				  mReported[2] = 0;
				  EXPECT_EQ(dumpedRequest(2), 0);
				  ExpectReportedOnce({ 2 });
			  },
			  [this, &dumping](int status) {
				  EXPECT_EQ(status, 0);
				  mReported[2] = 0;
				  ExpectReportedOnce({ 2 });
				  dumping->Destroy();
			  },
			  5 });

	// Init copies the caller's name; refused, nothing changes.
	std::shared_ptr<RawUnpackClient> unpack = GetResourcePool()->CreateRawUnpackClient();
	std::shared_ptr<Raw2JpegClient> toJpeg = GetResourcePool()->CreateRaw2JpegClient();
	std::shared_ptr<IPEStreamingClient> streaming = GetResourcePool()->CreateIPEStreamingClient();
	struct InitCase {
		const char* name;
		const char* tag;
		int status;
		std::function<int()> init;
	};
	const InitCase inits[] = {
		{ "RawUnpack Init", "rawunpack", 2, [&] { return unpack->Init(0, kLongName); } },
		{ "Raw2Jpeg Init", "raw2jpeg", 2, [&] { return toJpeg->Init(0, kLongName); } },
		{ "IPEStreaming Init", "ipestreaming", 1,
		  [&] { return streaming->Init(0, kLongName); } },
	};
	for (const InitCase& c : inits) {
		std::string tag = c.tag;
		int expected = c.status;
		table.push_back({ c.name, [] { enginestub::Reset(); }, c.init,
				  [this, tag, expected](int status) {
					  EXPECT_EQ(status, expected);
					  ExpectOutOfMemoryLine(tag, "Init");
				  },
				  [this](int status) {
					  EXPECT_EQ(status, 0);
					  ExpectNoOutOfMemoryLine();
				  },
				  1 });
	}

	SweepAll(table);
}

// RAW unpack keeps every engine number it issued, and every one the engine
// reported without being given it, so its frame-index map can hold more
// entries than there are engine numbers. A request refused then must still
// not use up a number: the next one gets the number it would have had.
TEST_F(AsyncAllocationTest, RawUnpackRefusalTakesNoEngineNumberWithAFullFrameIndexMap)
{
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	std::shared_ptr<RawUnpackClient> client = GetResourcePool()->CreateRawUnpackClient();
	ASSERT_EQ(client->Init(0, "rawunpack"), 0);
	auto request = [] {
		auto info = std::make_shared<RawUnpackInfo>();
		asynctest::detail::FillRawBuffers(*info);
		info->callback = [](int, int) {};
		return info;
	};
	// Half the numbers issued, each reported as one never issued: the map
	// holds 65536 entries and the other half of the numbers is still new.
	enginestub::SetRecording(false);
	constexpr int kHalfTheNumbers = 32768;
	for (int i = 0; i < kHalfTheNumbers; i++) {
		ASSERT_EQ(client->Process(request()), 0);
		enginestub::RunPendingCompletionAs(0, 100000 + i);
	}
	enginestub::SetRecording(true);
	auto cleanRequestNumber = [&] {
		EXPECT_EQ(client->Process(request()), 0);
		enginestub::RunPendingCompletions();
		return enginestub::ProcessCalls().back().frameNum;
	};
	int32_t last = cleanRequestNumber();
	log.Clear();

	bool refusedOnce = false;
	for (size_t failAt = 1; failAt <= 64; failAt++) {
		SCOPED_TRACE("allocation " + std::to_string(failAt) + " refused");
		int status;
		{
			rptest::ArmedAllocator armed(failAt);
			status = client->Process(request());
		}
		if (!rptest::FailingAllocator::Refused()) {
			EXPECT_EQ(status, 0);
			enginestub::RunPendingCompletions();
			EXPECT_EQ(enginestub::ProcessCalls().back().frameNum, (last + 1) % 65535);
			break;
		}
		refusedOnce = true;
		EXPECT_EQ(status, 2);
		ExpectOutOfMemoryLine("rawunpack", "Process");
		log.Clear();
		int32_t next = cleanRequestNumber();
		EXPECT_EQ(next, (last + 1) % 65535) << "the refused request used up a number";
		last = next;
	}
	EXPECT_TRUE(refusedOnce);
	client->Destroy();
}

} // namespace
