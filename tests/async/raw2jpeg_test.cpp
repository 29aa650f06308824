// The RAW to JPEG client: what the engine receives, what the caller gets
// back, and what a device log shows, line by line.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AsyncTestSupport.h"
#include "Raw2JpegClient.h"

using asynctest::After;
using asynctest::CallKinds;
using asynctest::Entry;
using asynctest::HostBuffer;
using enginestub::CallKind;
using rptest::Format;
using rptest::LogLine;

namespace {

// Exercises Raw2JpegClient against the stub engine. A request goes from Request through Process
// into the client's engine session, and its completion passes the caller's own frame number back
// unchanged through the record's callback into completions. Records with a callback are kept by
// frame number while in flight, which use_count makes visible. Destroy ends the session and sets a
// flag; until Init clears it, Process still submits but completions are dropped. The client logs
// that flag's address, so the first test reads it from Init's line and expects it again later.
constexpr const char* kTag = "raw2jpeg";

class Raw2JpegTest : public asynctest::AsyncClientTest
{
protected:
	// Passes the client's check as it stands. The two output sizes travel separately: 1920 by 1080
	// goes into the engine's process record, 3840 by 2160 into the session and the output entry.
	std::shared_ptr<Raw2JpegInfo> Request(int frameNum)
	{
		auto info = std::make_shared<Raw2JpegInfo>();
		info->srcAddr = src.addr();
		info->srcWidth = 4000;
		info->srcHeight = 3000;
		info->srcStride = 5000;
		info->srcFormat = 2;
		info->srcSize = 15000000;
		info->dstAddr = dst.addr();
		info->dstStride = 1;
		info->bufSize = 3000000;
		info->passThroughMode = 0x77;
		info->extendedMaxZoom = true;
		info->pCameraMetadata = &metadata;
		info->passThroughFlag = 1;
		asynctest::FillPassThrough(info->passThroughBlock);
		info->frameNum = frameNum;
		info->jpegWidth = 1920;
		info->jpegHeight = 1080;
		info->dstWidth = 3840;
		info->dstHeight = 2160;
		info->callback = [this](int frame) { completions.push_back(frame); };
		return info;
	}

	// Logged for each non-null request before its check, so refused requests produce these lines
	// as well.
	std::vector<LogLine> RequestLines(const Raw2JpegInfo& info) const
	{
		return {
			{ ANDROID_LOG_INFO, kTag,
			  Format("Process/46: srcWidth=%d, srcHeight=%d, srcStride=%d, srcSize=%d, "
				 "srcAddr=%p, srcFormat :%d",
				 info.srcWidth, info.srcHeight, info.srcStride, info.srcSize,
				 info.srcAddr, info.srcFormat) },
			{ ANDROID_LOG_INFO, kTag,
			  Format("Process/48: dstAddr=%p, dstStride=%d, bufSize=%d, "
				 "pCameraMetadata=%p, frameNum=%d",
				 info.dstAddr, info.dstStride, info.bufSize, info.pCameraMetadata,
				 info.frameNum) },
		};
	}

	HostBuffer src{ 4096, 5000, 3000 };
	HostBuffer dst{ 4096 };
	int metadata = 0;
	std::vector<int> completions;
};

TEST_F(Raw2JpegTest, SubmitsOneRequestUnderTheCallersNumber)
{
	Raw2JpegClient client;
	log.Clear();
	ASSERT_EQ(client.Init(3, "jpeg"), 0);
	// The address changes from run to run, so it is cut from Init's own line. at(0) throws if Init
	// logged nothing.
	std::string flag = After(Messages(kTag).at(0), "&mDestroyed = ");
	EXPECT_EQ(Messages(kTag), (std::vector<std::string>{ "mDestroyed = 0 &mDestroyed = " + flag }));
	log.Clear();

	auto info = Request(-3);
	ASSERT_EQ(client.Process(info), 0);

	auto sessions = enginestub::Sessions();
	ASSERT_EQ(sessions.size(), 1u);
	const PostprocSessionParams session =
		asynctest::SessionRecord(8, { 32, 4000, 3000 }, { 33, 3840, 2160 });
	EXPECT_EQ(std::memcmp(&sessions[0].params, &session, sizeof(session)), 0);

	auto calls = enginestub::ProcessCalls();
	ASSERT_EQ(calls.size(), 1u);
	asynctest::ExpectEntries(calls[0].inputs, { Entry(32, 4000, 3000, src.handle, 4096, 5000) });
	asynctest::ExpectEntries(calls[0].outputs, { Entry(33, 3840, 2160, dst.handle) });
	EXPECT_EQ(asynctest::Lookups(),
		  (asynctest::LookupList{ { "raw2jpeg", true }, { "Unknow", false } }));
	// Two groups of four bytes. The second follows the source format: 14 for format 2 here, and in
	// the session test 0 for format 29 and 16 for 33.
	EXPECT_EQ(calls[0].privateBlock, (std::vector<uint8_t>{ 1, 0, 0, 0, 14, 0, 0, 0 }));
	EXPECT_TRUE(calls[0].hasCb);
	PostprocProcessParams expected = asynctest::ExpectedRecord(-3, 1, 0x77, &metadata);
	expected.jpegWidth = 1920;
	expected.jpegHeight = 1080;
	asynctest::ExpectRecordBytes(calls[0], expected);

	// The engine's number goes back unchanged, negative included.
	EXPECT_EQ(completions, std::vector<int>{ -3 });
	std::vector<LogLine> lines = RequestLines(*info);
	std::string self = Format("%p", static_cast<void*>(&client));
	lines.push_back({ ANDROID_LOG_DEBUG, kTag,
			  "this = " + self + ", frameNum -3, jpegWidth 1920, jpegHeight 1080" });
	// extendedMaxZoom is printed as a pointer, so true appears as address 1; formatting the
	// expected text with %p keeps the platform's spelling.
	lines.push_back({ ANDROID_LOG_DEBUG, kTag,
			  Format("extendedMaxZoom = %p", reinterpret_cast<void*>(uintptr_t{ 1 })) });
	lines.push_back({ ANDROID_LOG_DEBUG, kTag, "mDestroyed = 0 &mDestroyed = " + flag });
	lines.push_back({ ANDROID_LOG_DEBUG, kTag,
			  "processParams->cb Raw2JpegCallback(), frameNum = -3 frameIndex = -3" });
	lines.push_back({ ANDROID_LOG_DEBUG, kTag, "this = " + self });
	EXPECT_EQ(log.Lines(kTag), lines);
	EXPECT_EQ(info.use_count(), 1);
}

TEST_F(Raw2JpegTest, RefusesNullAndInvalidRequestsWithoutCallingTheEngine)
{
	Raw2JpegClient client;
	EXPECT_EQ(client.Process(nullptr), 2);
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{ { ANDROID_LOG_ERROR, kTag, "Process/43: info is nullptr" } }));

	struct Case {
		const char* what;
		void (*spoil)(Raw2JpegInfo&);
	};
	const Case cases[] = {
		{ "srcWidth 0", [](Raw2JpegInfo& i) { i.srcWidth = 0; } },
		{ "srcHeight 0", [](Raw2JpegInfo& i) { i.srcHeight = 0; } },
		{ "srcSize -5", [](Raw2JpegInfo& i) { i.srcSize = -5; } },
		{ "dstAddr null", [](Raw2JpegInfo& i) { i.dstAddr = nullptr; } },
		{ "srcAddr null", [](Raw2JpegInfo& i) { i.srcAddr = nullptr; } },
		{ "dstStride 0", [](Raw2JpegInfo& i) { i.dstStride = 0; } },
	};
	for (const Case& c : cases) {
		log.Clear();
		auto info = Request(1);
		c.spoil(*info);
		EXPECT_EQ(client.Process(info), 2) << c.what;
		std::vector<LogLine> lines = RequestLines(*info);
		lines.push_back({ ANDROID_LOG_ERROR, kTag, "Process/52: info param invalid" });
		EXPECT_EQ(log.Lines(kTag), lines) << c.what;
	}
	// Not even a session was created: the check comes before the engine is first used.
	EXPECT_TRUE(enginestub::Calls().empty());

	// Only logged or passed on, never checked.
	auto info = Request(1);
	info->srcStride = 0;
	info->bufSize = 0;
	info->jpegWidth = 0;
	info->jpegHeight = 0;
	info->dstWidth = 0;
	info->dstHeight = 0;
	EXPECT_EQ(client.Process(info), 0);
}

TEST_F(Raw2JpegTest, OneSessionOfType8ForEveryRequest)
{
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	Raw2JpegClient client;
	auto first = Request(1);
	// Without a callback the client keeps no record, so use_count is back at 1 although
	// completions are manual.
	first->callback = nullptr;
	first->srcFormat = 29;
	ASSERT_EQ(client.Process(first), 0);
	EXPECT_EQ(first.use_count(), 1);
	auto second = Request(2);
	second->srcFormat = 33;
	// The output entry below must show 100 by 50 although the session was opened with 3840 by
	// 2160.
	second->dstWidth = 100;
	second->dstHeight = 50;
	ASSERT_EQ(client.Process(second), 0);

	auto sessions = enginestub::Sessions();
	ASSERT_EQ(sessions.size(), 1u);
	EXPECT_EQ(sessions[0].params.sessionType, 8);
	// 37 comes from format 29 of the first request; format 33 of the second gives 32 in its own
	// input entry and leaves the session alone.
	EXPECT_EQ(sessions[0].params.srcFormat, 37);
	auto calls = enginestub::ProcessCalls();
	ASSERT_EQ(calls.size(), 2u);
	EXPECT_FALSE(calls[0].hasCb);
	EXPECT_EQ(calls[0].privateBlock, (std::vector<uint8_t>{ 1, 0, 0, 0, 0, 0, 0, 0 }));
	EXPECT_EQ(calls[1].inputs.at(0).format, 32);
	EXPECT_EQ(calls[1].privateBlock, (std::vector<uint8_t>{ 1, 0, 0, 0, 16, 0, 0, 0 }));
	asynctest::ExpectEntries(calls[1].outputs, { Entry(33, 100, 50, dst.handle) });

	enginestub::RunPendingCompletions();
	EXPECT_EQ(completions, std::vector<int>{ 2 });
	EXPECT_EQ(second.use_count(), 1);
}

TEST_F(Raw2JpegTest, RefusesASecondRequestUnderAFrameNumStillInFlight)
{
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	Raw2JpegClient client;
	auto first = Request(8);
	ASSERT_EQ(client.Process(first), 0);
	log.Clear();
	auto again = Request(8);
	EXPECT_EQ(client.Process(again), 2);
	std::vector<LogLine> lines = RequestLines(*again);
	lines.push_back({ ANDROID_LOG_ERROR, kTag, "Process/55: frameNum 8 is already in flight" });
	EXPECT_EQ(log.Lines(kTag), lines);
	// The refusal happens before submission, and the same record is accepted once the completion
	// has freed number 8.
	EXPECT_EQ(enginestub::ProcessCalls().size(), 1u);
	enginestub::RunPendingCompletions();
	EXPECT_EQ(client.Process(again), 0);
}

TEST_F(Raw2JpegTest, CompletionWithoutARecordStillReachesTheCaller)
{
	Raw2JpegClient client;
	auto info = Request(4);
	// No Process call came first, so no entry exists for 6. The callback in the record passed in
	// is still run, and with the completion's number rather than 4.
	Raw2JpegCallback(info, &client)(6);
	EXPECT_EQ(completions, std::vector<int>{ 6 });
	EXPECT_EQ(info.use_count(), 1);
}

TEST_F(Raw2JpegTest, DestroyAndInit)
{
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	Raw2JpegClient client;
	auto pending = Request(1);
	ASSERT_EQ(client.Process(pending), 0);
	log.Clear();
	EXPECT_EQ(client.Destroy(), 0);
	std::vector<std::string> lines = Messages(kTag);
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0], "enter Destroy");
	// The address is unknown here, so rfind with position 0 serves as a starts-with test.
	EXPECT_EQ(lines[1].rfind("mDestroyed = 1, &mDestroyed = 0x", 0), 0u) << lines[1];
	// The size is logged before the map is emptied: it counts the pending request, whose reference
	// is gone once Destroy returns.
	EXPECT_EQ(lines[2], "mPostprocSessionParamsMap size = 1");
	EXPECT_EQ(pending.use_count(), 1);
	EXPECT_EQ(CallKinds(),
		  (std::vector<CallKind>{ CallKind::Create, CallKind::Process,
					  CallKind::ReleaseResources, CallKind::Destroy }));

	// Submitted to a new session, completion dropped.
	enginestub::SetCompletionMode(enginestub::CompletionMode::Inline);
	log.Clear();
	// Destroy does not close the client for good: Process opens a second session and returns 0,
	// but the completion finds the flag set and stops before the callback.
	EXPECT_EQ(client.Process(Request(2)), 0);
	EXPECT_TRUE(log.Contains(ANDROID_LOG_DEBUG, kTag, "client has been destroyed!!!"));
	EXPECT_TRUE(completions.empty());
	EXPECT_EQ(enginestub::Sessions().size(), 2u);

	ASSERT_EQ(client.Init(0, "jpeg"), 0);
	EXPECT_EQ(client.Process(Request(3)), 0);
	// Frame 2 stays lost; Init restores delivery only for completions that come after it.
	EXPECT_EQ(completions, std::vector<int>{ 3 });
	EXPECT_EQ(client.Destroy(), 0);
}

} // namespace
