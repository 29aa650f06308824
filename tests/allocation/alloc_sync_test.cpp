// The synchronous clients under refused allocations: IPE reprocess (with
// the kind's session kept, and newly opened), IPE reprocess
// multi-instance, ML AWB, Bayer to YUV, their initialisation, and the
// pool's release of an IPE reprocess session.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AllocationSweep.h"
#include "adaptstub/AdaptStub.h"
#include "enginestub/EngineStub.h"
#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/IPEReprocMultipleInstanceClient.h"
#include "resourcepool/MLAWBClient.h"
#include "resourcepool/Raw2yuvClientController.h"
#include "resourcepool/ResourcePool.h"

namespace {

using alloctest::SweepPath;

// Longer than any small-string buffer, so that copying it allocates.
const std::string kLongName = "a client name far longer than any small-string buffer";

alignas(16) unsigned char gPixels[4096];
int gMetadata;

// A valid request of the two image-to-image kinds, which name their
// fields alike.
template <typename Info>
Info ImageRequest(int32_t dstWidth, int32_t dstHeight)
{
	Info info{};
	info.srcAddr = gPixels;
	info.srcWidth = 64;
	info.srcHeight = 48;
	info.srcStride = 64;
	info.dstAddr = gPixels;
	info.dstWidth = dstWidth;
	info.dstHeight = dstHeight;
	info.dstStride = dstWidth;
	info.pCameraMetadata = &gMetadata;
	return info;
}

Raw2yuvInfo BayerRequest()
{
	Raw2yuvInfo info{};
	info.raw = { 64, 48, 64, 0, gPixels };
	info.yuv = { 64, 48, 64, 0, gPixels };
	info.metabuffer = &gMetadata;
	return info;
}

class SyncAllocationTest : public alloctest::AllocationSweepTest
{
protected:
	void TearDown() override
	{
		// The kind's shared session is forgotten, not left to the next test.
		mIpe->SetPostprocHandle(nullptr);
		AllocationSweepTest::TearDown();
	}

	// The engine forgets everything; so does the IPE reprocess kind.
	void Fresh()
	{
		enginestub::Reset();
		adaptstub::Reset();
		mIpe->SetPostprocHandle(nullptr);
	}

	// A session opened and ended by one call, nothing left open, and a
	// following request served normally.
	template <typename Next>
	void ExpectPerCallSessionUntouched(int status, const char* tag, const char* function, Next next)
	{
		EXPECT_EQ(status, 1);
		ExpectOutOfMemoryLine(tag, function);
		EXPECT_EQ(alloctest::CreateCalls(), 0u);
		EXPECT_TRUE(enginestub::ProcessCalls().empty());
		EXPECT_EQ(next(), 0);
		EXPECT_EQ(enginestub::ProcessCalls().size(), 1u);
		EXPECT_TRUE(alloctest::OpenSessions().empty());
		alloctest::ExpectEveryCreatedSessionEnded();
	}

	std::shared_ptr<IPEReprocClient> mIpe = GetResourcePool()->CreateIPEReprocClient();
	std::shared_ptr<IPEReprocMultipleInstanceClient> mMulti =
		GetResourcePool()->CreateIPEReprocMultipleInstanceClient();
	std::shared_ptr<MLAWBClient> mMlawb = GetResourcePool()->CreateMLAWBClient();
	std::shared_ptr<Raw2yuvClientController> mBayer = GetResourcePool()->CreateRaw2yuvClient();
	IPEReprocInfo mIpeInfo = ImageRequest<IPEReprocInfo>(32, 24);
	MLAWBInfo mMlawbInfo = ImageRequest<MLAWBInfo>(64, 48);
	Raw2yuvInfo mBayerInfo = BayerRequest();
};

TEST_F(SyncAllocationTest, EveryAllocationPointGivesTheFailureStatus)
{
	auto ipeProcess = [this] { return mIpe->Process(&mIpeInfo); };
	// After a refusal the kind holds at most the session this call opened
	// (handed out already), and the next request is served on it.
	auto ipeServesNext = [this, ipeProcess](int status) {
		EXPECT_EQ(status, 1);
		ExpectOutOfMemoryLine("ipereproc", "Process");
		std::vector<enginestub::Session> before = alloctest::OpenSessions();
		ASSERT_LE(before.size(), 1u);
		size_t processed = enginestub::ProcessCalls().size();
		EXPECT_EQ(ipeProcess(), 0);
		std::vector<enginestub::ProcessCall> calls = enginestub::ProcessCalls();
		ASSERT_EQ(calls.size(), processed + 1);
		std::vector<enginestub::Session> after = alloctest::OpenSessions();
		ASSERT_EQ(after.size(), 1u);
		EXPECT_EQ(calls.back().sessionId, after[0].id);
		if (!before.empty()) {
			EXPECT_EQ(after[0].id, before[0].id) << "the session held is used again";
		}
	};
	auto served = [this](int status) {
		EXPECT_EQ(status, 0);
		ExpectNoOutOfMemoryLine();
	};

	std::vector<SweepPath> table = {
		{ "IPE reprocess, session kept",
		  [this, ipeProcess] {
			  Fresh();
			  ASSERT_EQ(ipeProcess(), 0);
		  },
		  ipeProcess,
		  [ipeServesNext](int status) {
			  ipeServesNext(status);
			  // Only the request before the armed one and the one after.
			  EXPECT_EQ(enginestub::Sessions().size(), 1u);
		  },
		  served, 2 },
		{ "IPE reprocess, session newly opened", [this] { Fresh(); }, ipeProcess, ipeServesNext,
		  [](int status) {
			  EXPECT_EQ(status, 0);
			  EXPECT_EQ(adaptstub::HeldHandles().size(), 1u);
		  },
		  2 },
		{ "IPE reprocess multi-instance", [this] { Fresh(); },
		  [this] { return mMulti->Process(&mIpeInfo); },
		  [this](int status) {
			  ExpectPerCallSessionUntouched(status, "IPEReprocMultipleInstance", "Process",
							[this] { return mMulti->Process(&mIpeInfo); });
		  },
		  served, 2 },
		{ "ML AWB", [this] { Fresh(); }, [this] { return mMlawb->Process(&mMlawbInfo); },
		  [this](int status) {
			  ExpectPerCallSessionUntouched(status, "mlawbClient", "Process", [this] {
				  return mMlawb->Process(&mMlawbInfo);
			  });
		  },
		  served, 2 },
		{ "Bayer to YUV", [this] { Fresh(); },
		  [this] { return mBayer->process(&mBayerInfo); },
		  [this](int status) {
			  ExpectPerCallSessionUntouched(status, "bayer2yuv", "process", [this] {
				  return mBayer->process(&mBayerInfo);
			  });
		  },
		  served, 2 },
	};

	// Init copies the caller's name; refused, nothing changes.
	struct InitCase {
		const char* name;
		const char* tag;
		std::function<int()> init;
	};
	const InitCase inits[] = {
		{ "IPE reprocess Init", "ipereproc", [this] { return mIpe->Init(0, kLongName); } },
		{ "IPE reprocess multi-instance Init", "IPEReprocMultipleInstance",
		  [this] { return mMulti->Init(0, kLongName); } },
		{ "ML AWB Init", "mlawbClient", [this] { return mMlawb->Init(0, kLongName); } },
	};
	for (const InitCase& c : inits) {
		std::string tag = c.tag;
		table.push_back({ c.name, [this] { Fresh(); }, c.init,
				  [this, tag](int status) {
					  EXPECT_EQ(status, 1);
					  ExpectOutOfMemoryLine(tag, "Init");
				  },
				  served, 1 });
	}

	// The release path clears the kind's handle without the heap, so the
	// next request opens a new session rather than use the ended one.
	table.push_back({ "ReleaseClientHandle(\"IPEClient\")",
			  [this, ipeProcess] {
				  Fresh();
				  ASSERT_EQ(ipeProcess(), 0);
			  },
			  [] {
				  GetResourcePool()->ReleaseClientHandle(
					  "IPEClient", adaptstub::HeldHandles().back().second);
				  return 0;
			  },
			  [](int) { ADD_FAILURE() << "the release path allocated"; },
			  [ipeProcess](int) {
				  ASSERT_EQ(alloctest::OpenSessions().size(), 0u);
				  EXPECT_EQ(ipeProcess(), 0);
				  EXPECT_EQ(alloctest::OpenSessions().size(), 1u);
				  EXPECT_EQ(enginestub::Sessions().size(), 2u);
			  } });

	SweepAll(table);
}

} // namespace
