// The IPE streaming client: what the engine receives, what the caller gets
// back, and what a device log shows, line by line.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AsyncTestSupport.h"
#include "IPEStreamingClient.h"

using asynctest::CallKinds;
using asynctest::Entry;
using asynctest::HostBuffer;
using enginestub::CallKind;
using rptest::Format;
using rptest::LogLine;

namespace {

// Drives IPEStreamingClient against the stub engine and reads back the sessions, calls and pending
// completions the stub recorded. Each test varies the valid record that Request builds and hands
// it to Process; the completion runs the record's callback, which appends the frame number to
// completions. A use_count of 1 means that only the test still holds a record, 2 that the client
// keeps it for a request in flight. Completion mode has to be set before Process: in Manual mode
// completions wait until a test runs them, otherwise the tests expect them by the time Process
// returns.
constexpr const char* kTag = "ipestreaming";

class IPEStreamingTest : public asynctest::AsyncClientTest
{
protected:
	// The values pass the client's parameter check, so a test that spoils one field knows what
	// caused the refusal. The callback captures the fixture, so it must not run after the fixture
	// is gone.
	std::shared_ptr<IPEStreamingInfo> Request(int frameNum)
	{
		auto info = std::make_shared<IPEStreamingInfo>();
		// Format 0x20 is 32 in decimal; the first test expects it at the engine as 54. Stride 2048
		// differs from width 1920, so a mix-up of the two shows.
		info->src = { src.addr(), 1920, 1080, 2048, 0x20, 8, {} };
		info->dst = { dst.addr(), 1280, 720, 1280, 0x20, 10, {} };
		// Wider than one byte: the engine record is expected to hold 0x01, the low byte of 0x5501.
		info->passThroughMode = 0x5501;
		info->pCameraMetadata = &metadata;
		// Four different bytes make the byte order visible: the private block holds them lowest
		// first, as 4, 3, 2, 1.
		info->privateValue = 0x01020304;
		info->passThroughFlag = 3;
		asynctest::FillPassThrough(info->passThroughBlock);
		info->frameNum = frameNum;
		info->callback = [this](int frame) { completions.push_back(frame); };
		info->streamingMode = 1;
		return info;
	}

	// The client logs both lines before its parameter check, so refused non-null requests produce
	// them too. Pass the record in the state Process saw, as the text is built from its current
	// values.
	std::vector<LogLine> RequestLines(const IPEStreamingInfo& info) const
	{
		return {
			{ ANDROID_LOG_INFO, kTag,
			  Format("Process/41: srcWidth=%d, srcHeight=%d, srcStride=%d, srcAddr=%p, "
				 "srcFormat=0x%x, dstBitType=%d",
				 info.src.width, info.src.height, info.src.stride, info.src.addr,
				 info.src.format, info.src.bitType) },
			{ ANDROID_LOG_INFO, kTag,
			  Format("Process/43: dstWidth=%d, dstHeight=%d, dstStride=%d, dstAddr=%p, "
				 "dstFormat=0x%x, dstBitType=%d, pCameraMetadata=%p",
				 info.dst.width, info.dst.height, info.dst.stride, info.dst.addr,
				 info.dst.format, info.dst.bitType, info.pCameraMetadata) },
		};
	}

	HostBuffer src{ 8192, 2048, 1080 };
	HostBuffer dst{ 8192 };
	int metadata = 0;
	std::vector<int> completions;
};

TEST_F(IPEStreamingTest, StreamingModeSessionWithYuvFormats)
{
	IPEStreamingClient client;
	ASSERT_EQ(client.Init(0, "stream"), 0);
	EXPECT_TRUE(log.Lines(kTag).empty());
	auto info = Request(21);
	ASSERT_EQ(client.Process(info), 0);

	auto sessions = enginestub::Sessions();
	ASSERT_EQ(sessions.size(), 1u);
	// Mode 1 opens a session of type 6; the next test gets 5 from mode 0.
	const PostprocSessionParams session =
		asynctest::SessionRecord(6, { 54, 1920, 1080 }, { 54, 1280, 720 });
	// Compares raw bytes, so fields not named here and any padding must match as well.
	EXPECT_EQ(std::memcmp(&sessions[0].params, &session, sizeof(session)), 0);

	auto calls = enginestub::ProcessCalls();
	ASSERT_EQ(calls.size(), 1u);
	asynctest::ExpectEntries(calls[0].inputs, { Entry(54, 1920, 1080, src.handle, 8192, 2048) });
	asynctest::ExpectEntries(calls[0].outputs, { Entry(54, 1280, 720, dst.handle) });
	EXPECT_EQ(asynctest::Lookups(),
		  (asynctest::LookupList{ { "IPEStreaming", true }, { "Unknow", false } }));
	EXPECT_EQ(calls[0].privateBlock, (std::vector<uint8_t>{ 4, 3, 2, 1 }));
	EXPECT_TRUE(calls[0].hasCb);
	PostprocProcessParams expected = asynctest::ExpectedRecord(21, 3, 0x01, &metadata);
	expected.streamingFlag = 1;
	asynctest::ExpectRecordBytes(calls[0], expected);

	EXPECT_EQ(completions, std::vector<int>{ 21 });
	EXPECT_EQ(info.use_count(), 1);
	std::vector<LogLine> lines = RequestLines(*info);
	lines.push_back({ ANDROID_LOG_INFO, kTag, Format("info->src.addr %p", src.addr()) });
	lines.push_back({ ANDROID_LOG_INFO, kTag, Format("info->dst.addr %p", dst.addr()) });
	lines.push_back({ ANDROID_LOG_INFO, kTag, Format("outHandleParams.phHandle %p", dst.handle) });
	lines.push_back({ ANDROID_LOG_DEBUG, kTag,
			  "processParams->cb IPECallback(), info->frameNum = 21" });
	EXPECT_EQ(log.Lines(kTag), lines);
	client.Stop();
}

TEST_F(IPEStreamingTest, PlainSessionWithOtherFormatsAndOneSessionForLaterRequests)
{
	IPEStreamingClient client;
	auto info = Request(1);
	info->streamingMode = 0;
	info->src.format = 17;
	info->dst.format = 17;
	ASSERT_EQ(client.Process(info), 0);
	auto later = Request(2);
	later->src.width = 64;
	later->streamingMode = 1;
	ASSERT_EQ(client.Process(later), 0);

	auto sessions = enginestub::Sessions();
	// The second request asks for mode 1, which would mean type 6 had it opened a session of its
	// own.
	ASSERT_EQ(sessions.size(), 1u);
	EXPECT_EQ(sessions[0].params.sessionType, 5);
	// Source format 17 has two engine numbers: 265 in the session record but 35 in the request's
	// input entry below. Destination format 17 is 34 in both places, so the source conversions
	// cannot be merged into one.
	EXPECT_EQ(sessions[0].params.srcFormat, 265);
	EXPECT_EQ(sessions[0].params.dstFormat, 34);
	auto calls = enginestub::ProcessCalls();
	ASSERT_EQ(calls.size(), 2u);
	EXPECT_EQ(calls[0].inputs.at(0).format, 35);
	EXPECT_EQ(calls[0].outputs.at(0).format, 34);
	EXPECT_EQ(calls[0].streamingFlag, 0);
	// Each request carries its own mode byte; the session keeps its type.
	EXPECT_EQ(calls[1].streamingFlag, 1);
	EXPECT_EQ(calls[1].inputs.at(0).width, 64);
	EXPECT_EQ(completions, (std::vector<int>{ 1, 2 }));
	client.Stop();
}

TEST_F(IPEStreamingTest, RefusesNullAndInvalidRequests)
{
	IPEStreamingClient client;
	// Null is refused before any field is read, so the request lines are missing from the log.
	EXPECT_EQ(client.Process(nullptr), 2);
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{ { ANDROID_LOG_ERROR, kTag, "Process/39: info is nullptr" } }));
	// A session is open; invalid requests are refused all the same.
	ASSERT_EQ(client.Process(Request(1)), 0);

	struct Case {
		const char* what;
		void (*spoil)(IPEStreamingInfo&);
	};
	// One field is bad in each case, and -1 beside the zeros shows that a test for zero alone
	// would not do.
	const Case cases[] = {
		{ "src.stride 0", [](IPEStreamingInfo& i) { i.src.stride = 0; } },
		{ "src.width 0", [](IPEStreamingInfo& i) { i.src.width = 0; } },
		{ "src.addr null", [](IPEStreamingInfo& i) { i.src.addr = nullptr; } },
		{ "dst.height -1", [](IPEStreamingInfo& i) { i.dst.height = -1; } },
		{ "dst.addr null", [](IPEStreamingInfo& i) { i.dst.addr = nullptr; } },
		{ "metadata null", [](IPEStreamingInfo& i) { i.pCameraMetadata = nullptr; } },
	};
	for (const Case& c : cases) {
		log.Clear();
		auto info = Request(2);
		c.spoil(*info);
		EXPECT_EQ(client.Process(info), 2) << c.what;
		std::vector<LogLine> lines = RequestLines(*info);
		lines.push_back({ ANDROID_LOG_ERROR, kTag,
				  Format("CheckParams/193: srcWidth=%d, srcHeight=%d, "
					 "srcStride=%d, srcAddr=%p",
					 info->src.width, info->src.height, info->src.stride,
					 info->src.addr) });
		lines.push_back(
			{ ANDROID_LOG_ERROR, kTag,
			  Format("CheckParams/195: dstWidth=%d, dstHeight=%d, dstStride=%d, "
				 "dstAddr=%p, pCameraMetadata=%p",
				 info->dst.width, info->dst.height, info->dst.stride,
				 info->dst.addr, info->pCameraMetadata) });
		lines.push_back({ ANDROID_LOG_ERROR, kTag, "Process/46: info param invalid" });
		EXPECT_EQ(log.Lines(kTag), lines) << c.what;
		EXPECT_EQ(info.use_count(), 1) << c.what;
	}
	EXPECT_EQ(enginestub::ProcessCalls().size(), 1u);

	// Format and bit type are not checked.
	auto info = Request(3);
	info->src.format = -7;
	info->dst.bitType = -1;
	EXPECT_EQ(client.Process(info), 0);
	client.Stop();
}

TEST_F(IPEStreamingTest, NoSessionMeansRefusedNeverSubmittedWithNull)
{
	IPEStreamingClient client;
	enginestub::FailNextCreates(1);
	log.Clear();
	auto info = Request(1);
	// A failed create returns 1, while bad parameters and busy frame numbers return 2.
	EXPECT_EQ(client.Process(info), 1);
	std::vector<LogLine> lines = RequestLines(*info);
	lines.push_back({ ANDROID_LOG_ERROR, kTag, "Process/52: create postproc handle failed" });
	EXPECT_EQ(log.Lines(kTag), lines);
	EXPECT_EQ(CallKinds(), std::vector<CallKind>{ CallKind::Create });
	EXPECT_EQ(info.use_count(), 1);

	// The same record under the same number is accepted now, so the failed attempt left no
	// in-flight entry behind.
	EXPECT_EQ(client.Process(info), 0);
	EXPECT_EQ(CallKinds(),
		  (std::vector<CallKind>{ CallKind::Create, CallKind::Create, CallKind::Process }));
	EXPECT_EQ(completions, std::vector<int>{ 1 });
	client.Stop();
}

TEST_F(IPEStreamingTest, RefusesASecondRequestUnderAFrameNumStillInFlight)
{
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	IPEStreamingClient client;
	auto first = Request(4);
	ASSERT_EQ(client.Process(first), 0);
	log.Clear();
	auto again = Request(4);
	// This is a different object with the same number: the in-flight check goes by frameNum, not
	// by the record's identity.
	EXPECT_EQ(client.Process(again), 2);
	std::vector<LogLine> lines = RequestLines(*again);
	lines.push_back({ ANDROID_LOG_ERROR, kTag, "Process/48: frameNum 4 is already in flight" });
	EXPECT_EQ(log.Lines(kTag), lines);
	enginestub::RunPendingCompletions();
	EXPECT_EQ(client.Process(again), 0);
	enginestub::RunPendingCompletions();
	EXPECT_EQ(completions, (std::vector<int>{ 4, 4 }));
	EXPECT_EQ(first.use_count(), 1);
	EXPECT_EQ(again.use_count(), 1);
	client.Stop();
}

TEST_F(IPEStreamingTest, CompletionsWithoutARecordOrWithoutAFunction)
{
	IPEStreamingClient client;
	auto info = Request(8);
	// Calls the completion function directly, with no Process before it. The client holds no entry
	// for 9, and the caller gets the 9 passed in, not the record's own 8.
	IPECallback(info, &client)(9);
	EXPECT_EQ(completions, std::vector<int>{ 9 });

	auto silent = Request(10);
	silent->callback = nullptr;
	ASSERT_EQ(client.Process(silent), 0);
	EXPECT_EQ(silent.use_count(), 1);
	EXPECT_EQ(completions.size(), 1u);
	client.Stop();
}

TEST_F(IPEStreamingTest, StopEndsTheSessionAndInitEndsOneLeftOpen)
{
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	IPEStreamingClient client;
	// With nothing open Stop only logs.
	EXPECT_EQ(client.Stop(), 0);
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{ { ANDROID_LOG_DEBUG, kTag,
					   "Stop/183: mPostprocSessionParamsMap is clear" } }));
	EXPECT_TRUE(enginestub::Calls().empty());

	auto a = Request(1);
	ASSERT_EQ(client.Process(a), 0);
	// Stop with a request in flight releases its record without calling the caller back;
	// completions holds only 3 at the end.
	EXPECT_EQ(client.Stop(), 0);
	EXPECT_EQ(a.use_count(), 1);
	EXPECT_EQ(CallKinds(),
		  (std::vector<CallKind>{ CallKind::Create, CallKind::Process,
					  CallKind::ReleaseResources, CallKind::Destroy }));

	// Init on an open session with a request in flight: the engine could
	// still complete it, so the session ends before the record goes.
	auto b = Request(2);
	ASSERT_EQ(client.Process(b), 0);
	EXPECT_EQ(b.use_count(), 2);
	log.Clear();
	EXPECT_EQ(client.Init(1, "again"), 0);
	EXPECT_TRUE(log.Lines(kTag).empty());
	EXPECT_EQ(b.use_count(), 1);
	// Ending the session also discards the engine's pending completion, so none can arrive for a
	// record that is gone.
	EXPECT_EQ(enginestub::PendingCompletions(), 0u);
	EXPECT_EQ(CallKinds().back(), CallKind::Destroy);
	// Index 1 is the second session; destroyed sessions stay in the list, which is why the count
	// reaches 3 below.
	EXPECT_EQ(enginestub::Sessions().at(1).destroyed, true);

	// The next request opens a new session.
	enginestub::SetCompletionMode(enginestub::CompletionMode::Inline);
	ASSERT_EQ(client.Process(Request(3)), 0);
	EXPECT_EQ(enginestub::Sessions().size(), 3u);
	EXPECT_EQ(completions, std::vector<int>{ 3 });
	client.Stop();
}

} // namespace
