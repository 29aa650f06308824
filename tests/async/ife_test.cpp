// The offline IFE client: what the engine receives, what the caller gets
// back, what a device log shows, and the input dump.
#include <gtest/gtest.h>

#include <cutils/properties.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "AsyncTestSupport.h"
#include "BuildConfig.h"
#include "IFEClient.h"
#include "ResourcepoolUtils.h"

using asynctest::CallKinds;
using asynctest::Entry;
using asynctest::HostBuffer;
using enginestub::CallKind;
using rptest::Format;
using rptest::LogLine;

namespace {

constexpr const char* kTag = "IFEClient";

// The dump files this process wrote, as the dump utility logged them
// (other test processes may be writing dumps of their own meanwhile), with
// their sizes on disk (-1 where the write left no file).
std::vector<std::pair<std::string, off_t>> DumpFiles(const rptest::LogCapture& log)
{
	std::vector<std::pair<std::string, off_t>> files;
	const std::string marker = "saveBuffToFile: fileName(";
	for (const std::string& line : log.Messages("ResourcepoolUtils")) {
		if (line.rfind(marker, 0) != 0)
			continue;
		// Takes the text between the marker and "), buff(", so "saveBuffToFile: fileName(x.raw),
		// buff(" gives "x.raw". A change of the utility's log wording breaks every dump check
		// here.
		std::string path = line.substr(marker.size(), line.find("), buff(") - marker.size());
		struct stat st {
		};
		files.emplace_back(path, stat(path.c_str(), &st) == 0 ? st.st_size : -1);
	}
	return files;
}

class IFETest : public asynctest::AsyncClientTest
{
protected:
	void SetUp() override
	{
		AsyncClientTest::SetUp();
		// The result is ignored because the directory may be there from an earlier test.
		mkdir(RP_DUMP_DIR, 0755);
	}

	void TearDown() override
	{
		// Goes first, while the log still holds the paths; they are recorded nowhere else.
		RemoveDumpFiles();
		AsyncClientTest::TearDown();
	}

	// The leading :: is needed: inside the class the plain name finds this member, which hides the
	// free function.
	std::vector<std::pair<std::string, off_t>> DumpFiles() const { return ::DumpFiles(log); }

	// Removes what this process dumped and forgets the lines that said so.
	void RemoveDumpFiles()
	{
		for (const auto& file : DumpFiles())
			unlink(file.first.c_str());
		log.Clear();
	}

	// One case of the dump size: a request of that geometry, with no dump
	// lines or engine calls left from the case before.
	std::shared_ptr<IfeProcInfo> DumpCase(int32_t height, int32_t stride, int32_t format)
	{
		RemoveDumpFiles();
		enginestub::Reset();
		auto info = Request(1);
		info->height = height;
		info->stride = stride;
		info->format = format;
		return info;
	}

	// Builds a valid request that the tests then bend. At most three outputs, as dst has three
	// buffers; they grow with the index: 1000x500, 2000x1000, 3000x1500. The callback stores into
	// the fixture without a lock, so these tests need completions on the test's own thread.
	std::shared_ptr<IfeProcInfo> Request(int frameNum, size_t outputs = 1)
	{
		auto info = std::make_shared<IfeProcInfo>();
		info->passThroughMode = 0x3ff;
		info->width = 4000;
		info->height = 3000;
		info->stride = 16; // sizes the dump only
		info->format = 16;
		info->addr = src.addr();
		for (size_t i = 0; i < outputs; i++) {
			IfeOutputInfo output;
			output.width = 1000 * static_cast<int32_t>(i + 1);
			output.height = 500 * static_cast<int32_t>(i + 1);
			output.addr = dst[i].addr();
			info->outputs.push_back(output);
		}
		info->pCameraMetadata = &metadata;
		info->passThroughFlag = 9;
		asynctest::FillPassThrough(info->passThroughBlock);
		info->frameNum = frameNum;
		info->callback = [this](int frame) { completions.push_back(frame); };
		info->ifeFlag = 0x42;
		return info;
	}

	HostBuffer src{ 1 << 18, 5000, 3000 };
	HostBuffer dst[3] = { HostBuffer(64), HostBuffer(64), HostBuffer(64) };
	int metadata = 0;
	std::vector<int> completions;
};

TEST_F(IFETest, SubmitsEveryOutputAndReportsTheEnginesNumber)
{
	std::unique_ptr<IFEClient> client(new IFEClient);
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{ { ANDROID_LOG_INFO, kTag, "IFEClient constructor" } }));
	log.Clear();

	auto info = Request(12, 3);
	ASSERT_EQ(client->process(info), 0);

	auto sessions = enginestub::Sessions();
	ASSERT_EQ(sessions.size(), 1u);
	// The session is described by the input and the first output alone; the two larger outputs
	// leave no trace in it.
	const PostprocSessionParams session =
		asynctest::SessionRecord(4, { 32, 4000, 3000 }, { 54, 1000, 500 });
	// Compares raw bytes, so padding and fields nobody set count as well.
	EXPECT_EQ(std::memcmp(&sessions[0].params, &session, sizeof(session)), 0);

	auto calls = enginestub::ProcessCalls();
	ASSERT_EQ(calls.size(), 1u);
	// The size and the stride of 5000 come from the buffer behind the address, not from the
	// request, whose stride is 16.
	asynctest::ExpectEntries(calls[0].inputs, { Entry(32, 4000, 3000, src.handle, 1 << 18, 5000) });
	asynctest::ExpectEntries(calls[0].outputs, { Entry(54, 1000, 500, dst[0].handle),
						     Entry(54, 2000, 1000, dst[1].handle),
						     Entry(54, 3000, 1500, dst[2].handle) });
	EXPECT_EQ(asynctest::Lookups(), (asynctest::LookupList{ { "IFE", true },
								{ "Unknow", false },
								{ "Unknow", false },
								{ "Unknow", false } }));
	EXPECT_TRUE(calls[0].privateDataNull);
	EXPECT_TRUE(calls[0].hasCb);
	// The request's passThroughMode of 0x3ff is expected as 0xff, its low eight bits.
	PostprocProcessParams expected = asynctest::ExpectedRecord(12, 9, 0xff, &metadata);
	expected.ifeFlag = 0x42;
	asynctest::ExpectRecordBytes(calls[0], expected);

	EXPECT_EQ(completions, std::vector<int>{ 12 });
	// The completion has already run inside process, so the client has dropped its reference and
	// only the test's is left.
	EXPECT_EQ(info.use_count(), 1);
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{
			  { ANDROID_LOG_DEBUG, kTag, Format("inHandleParams.phHandle=%p", src.handle) },
			  { ANDROID_LOG_DEBUG, kTag,
			    Format("outHandleParams.phHandle=%p ", dst[0].handle) },
			  { ANDROID_LOG_DEBUG, kTag,
			    Format("outHandleParams.phHandle=%p ", dst[1].handle) },
			  { ANDROID_LOG_DEBUG, kTag,
			    Format("outHandleParams.phHandle=%p ", dst[2].handle) },
			  { ANDROID_LOG_DEBUG, kTag,
			    "processParams->cb ifeCallback(), ifeProcInfo->frameNum = 12" },
		  }));

	log.Clear();
	client.reset();
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{ { ANDROID_LOG_INFO, kTag, "IFEClient destructor" } }));
}

// The session outlives a change of geometry: the 64x32 request with two outputs runs in the one
// opened for 4000x3000. Only Destroy closes it, and the next process opens another without an
// Init.
TEST_F(IFETest, OneSessionUntilDestroy)
{
	IFEClient client;
	ASSERT_EQ(client.process(Request(1)), 0);
	auto other = Request(2, 2);
	other->width = 64;
	other->height = 32;
	ASSERT_EQ(client.process(other), 0);
	EXPECT_EQ(asynctest::CreateCalls(), 1u);
	EXPECT_EQ(enginestub::ProcessCalls().at(1).inputs.at(0).width, 64);

	log.Clear();
	EXPECT_EQ(client.Destroy(), 0);
	EXPECT_TRUE(log.Lines(kTag).empty());
	// With no session left, a second Destroy succeeds and makes no engine call, so the list below
	// has a single release and destroy pair.
	EXPECT_EQ(client.Destroy(), 0);
	EXPECT_EQ(CallKinds(),
		  (std::vector<CallKind>{ CallKind::Create, CallKind::Process, CallKind::Process,
					  CallKind::ReleaseResources, CallKind::Destroy }));
	ASSERT_EQ(client.process(Request(3)), 0);
	EXPECT_EQ(enginestub::Sessions().size(), 2u);
	EXPECT_EQ(completions, (std::vector<int>{ 1, 2, 3 }));
	client.Destroy();
}

TEST_F(IFETest, RefusedRequestsReachNeitherTheEngineNorTheDump)
{
	// Has to be set before Init, which is where the client picks up the switch.
	property_set(ResourcepoolUtils::kDumpProperty, "1");
	IFEClient client;
	client.Init();
	// Manual mode keeps frame 5 in flight. Were it completed at once, its number would be free
	// again and the repeat below would be accepted.
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	ASSERT_EQ(client.process(Request(5)), 0);
	// Frame 5 was accepted and dumped; its file must go so that the later check sees only what
	// refused requests write.
	RemoveDumpFiles();
	log.Clear();

	EXPECT_EQ(client.process(nullptr), 2);
	auto noOutput = Request(6, 0);
	EXPECT_EQ(client.process(noOutput), 2);
	auto again = Request(5);
	EXPECT_EQ(client.process(again), 2);
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{
			  { ANDROID_LOG_ERROR, kTag, "process/70: info is nullptr" },
			  { ANDROID_LOG_ERROR, kTag, "process/72: no output image, frameNum 6" },
			  { ANDROID_LOG_ERROR, kTag, "process/75: frameNum 5 is already in flight" },
		  }));
	EXPECT_EQ(enginestub::ProcessCalls().size(), 1u);
	EXPECT_TRUE(DumpFiles().empty());
	// A refused record is not kept, so its caller holds the only reference.
	EXPECT_EQ(noOutput.use_count(), 1);
	EXPECT_EQ(again.use_count(), 1);
	client.Destroy();
}

TEST_F(IFETest, CreateFailureReturns1AndTheNextRequestTriesAgain)
{
	IFEClient client;
	enginestub::FailNextCreates(1);
	log.Clear();
	auto info = Request(1);
	EXPECT_EQ(client.process(info), 1);
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{ { ANDROID_LOG_ERROR, kTag,
					   "process/79: create postproc handle failed" } }));
	// The failed request must leave nothing in flight, or the retry with the same record would be
	// refused as a repeated number.
	EXPECT_EQ(info.use_count(), 1);
	EXPECT_TRUE(enginestub::ProcessCalls().empty());
	EXPECT_EQ(client.process(info), 0);
	// The failed attempt counts too: one refused and one successful create.
	EXPECT_EQ(asynctest::CreateCalls(), 2u);
	client.Destroy();
}

TEST_F(IFETest, CompletionsWithoutARecordOrWithoutAFunction)
{
	IFEClient client;
	// A number that is not in flight still reaches the caller.
	auto info = Request(30);
	// Calls the completion function directly, with 31 for a record numbered 30. The caller gets
	// the engine's number while the log line shows the record's, and removing a number that was
	// never in flight must do no harm.
	ifeCallback(info, &client)(31);
	EXPECT_EQ(completions, std::vector<int>{ 31 });
	EXPECT_TRUE(log.Contains(ANDROID_LOG_DEBUG, kTag,
				 "processParams->cb ifeCallback(), ifeProcInfo->frameNum = 30"));

	// No function: nothing is called, the record still goes.
	auto silent = Request(32);
	silent->callback = nullptr;
	ASSERT_EQ(client.process(silent), 0);
	EXPECT_EQ(silent.use_count(), 1);
	// Still the single entry from the direct call above.
	EXPECT_EQ(completions.size(), 1u);
	client.Destroy();
}

TEST_F(IFETest, DestroyDropsWhatIsInFlight)
{
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	IFEClient client;
	auto a = Request(1);
	auto b = Request(2);
	ASSERT_EQ(client.process(a), 0);
	ASSERT_EQ(client.process(b), 0);
	// Two references: the test's and the one the client holds until completion or Destroy.
	EXPECT_EQ(a.use_count(), 2);
	EXPECT_EQ(client.Destroy(), 0);
	EXPECT_EQ(a.use_count(), 1);
	EXPECT_EQ(b.use_count(), 1);
	// Ending the session also discards the engine's waiting completions, so no callback can run
	// for a dropped record.
	EXPECT_EQ(enginestub::PendingCompletions(), 0u);
	EXPECT_TRUE(completions.empty());
}

TEST_F(IFETest, DumpWritesTheInputWithItsSize)
{
	property_set(ResourcepoolUtils::kDumpProperty, "1");
	struct Case {
		int32_t height;
		int32_t stride;
		int32_t format;
		off_t bytes;
	};
	// Format 29 takes height * stride * 5 / 4 bytes, format 16 takes height * stride * 2. So 4 x
	// 10 gives 50 and 80, and 1 x 1 in format 29 gives 5 / 4, cut to 1.
	const Case cases[] = {
		{ 4, 10, 29, 50 },
		{ 4, 10, 16, 80 },
		{ 3, 3, 29, 11 }, // 45 / 4, truncated
		{ 1, 1, 29, 1 },
	};
	for (const Case& c : cases) {
		auto info = DumpCase(c.height, c.stride, c.format);
		IFEClient client;
		client.Init();
		ASSERT_EQ(client.process(info), 0);
		auto files = DumpFiles();
		ASSERT_EQ(files.size(), 1u) << c.height << "x" << c.stride;
		EXPECT_EQ(files[0].second, c.bytes) << c.height << "x" << c.stride << " " << c.format;
		EXPECT_EQ(files[0].first.substr(files[0].first.size() - 4), ".raw");
		const std::string& path = files[0].first;
		EXPECT_TRUE(log.Contains(ANDROID_LOG_INFO, "ResourcepoolUtils",
					 Format("saveBuffToFile: fileName(%s), buff(%p), size(%d)",
						path.c_str(), src.addr(), static_cast<int>(c.bytes))));
		client.Destroy();
	}
}

// A size from a field that is not positive, or one past the dump utility's
// 32-bit count, would read far past the caller's buffer: no dump, one line,
// and the request goes to the engine as usual.
TEST_F(IFETest, DumpWithoutAValidSizeIsSkippedAndTheRequestGoesOn)
{
	property_set(ResourcepoolUtils::kDumpProperty, "1");
	struct Case {
		int32_t height;
		int32_t stride;
		int32_t format;
	};
	// Each field needs its own sign check: INT32_MIN squared is 2^62, a positive product. The
	// upper limit needs care as well: 65536 * 52429 fits in 32 unsigned bits, but its 5 / 4 is
	// 4294983680, which is 16384 past 2^32. INT32_MAX squared times 5 does not fit even in 64
	// bits.
	const Case cases[] = {
		{ 2, -1, 16 },
		{ 2, -1, 29 },
		{ 0, 10, 16 },
		{ -3, 10, 29 },
		{ 10, 0, 16 },
		{ INT32_MIN, INT32_MIN, 16 },
		{ 65536, 32768, 16 }, // 2^32 bytes, one past the count
		{ 65536, 52429, 29 }, // 5 / 4 of it just past the count
		{ 65536, 65537, 29 }, // wrapped to 81920 in 32 bits
		{ INT32_MAX, INT32_MAX, 29 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(Format("%d x %d, format %d", c.height, c.stride, c.format));
		auto info = DumpCase(c.height, c.stride, c.format);
		IFEClient client;
		client.Init();
		EXPECT_EQ(client.process(info), 0);
		EXPECT_TRUE(DumpFiles().empty());
		// The utility logged nothing at all, so the size was turned down before any write was
		// tried.
		EXPECT_TRUE(log.Lines("ResourcepoolUtils").empty());
		// Only errors are compared, since an accepted request also logs its handles at debug
		// level.
		std::vector<LogLine> errors;
		for (const LogLine& line : log.Lines(kTag))
			if (line.priority == ANDROID_LOG_ERROR)
				errors.push_back(line);
		EXPECT_EQ(errors,
			  (std::vector<LogLine>{ { ANDROID_LOG_ERROR, kTag,
						   Format("process/77: no dump: height %d, stride "
							  "%d, format %d give no valid size",
							  c.height, c.stride, c.format) } }));
		EXPECT_EQ(enginestub::ProcessCalls().size(), 1u);
		client.Destroy();
	}
}

TEST_F(IFETest, FullSizeRaw10DumpAndItsSwitch)
{
	// Exactly the dump size, 4000 * 5000 * 5 / 4 = 25000000, so the write reads the whole image
	// and nothing past it.
	std::vector<uint8_t> image(25000000, 0x3c);
	IFEClient client;
	auto info = Request(1);
	info->addr = image.data();
	info->height = 4000;
	info->stride = 5000;
	info->format = 29;

	// Off by default: nothing written.
	client.Init();
	ASSERT_EQ(client.process(info), 0);
	EXPECT_TRUE(DumpFiles().empty());

	property_set(ResourcepoolUtils::kDumpProperty, "true");
	// The new property value takes effect only through another Init; "true" works as well as "1".
	client.Init();
	info->frameNum = 2;
	ASSERT_EQ(client.process(info), 0);
	auto files = DumpFiles();
	ASSERT_EQ(files.size(), 1u);
	EXPECT_EQ(files[0].second, 25000000);

	// Destroy switches it off until the next Init; a failed create still dumps.
	client.Destroy();
	RemoveDumpFiles();
	info->frameNum = 3;
	// The property is still "true" here, so the missing dump is due to Destroy alone. This request
	// also opens a new session.
	ASSERT_EQ(client.process(info), 0);
	EXPECT_TRUE(DumpFiles().empty());
	client.Init();
	enginestub::FailNextCreates(1);
	// Closes the session that frame 3 opened; otherwise process would reuse it and never meet the
	// armed create failure. The Init after it turns dumping on again.
	client.Destroy();
	client.Init();
	EXPECT_EQ(client.process(info), 1);
	// The file exists although process returned 1, so the dump is written before the session is
	// created.
	EXPECT_EQ(DumpFiles().size(), 1u);
	client.Destroy();
}

} // namespace
