// The RAW unpack client: what the engine receives, what the caller gets
// back, and what a device log shows, line by line.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "AsyncTestSupport.h"
#include "RawUnpackClient.h"

using asynctest::After;
using asynctest::CallKinds;
using asynctest::Entry;
using asynctest::HostBuffer;
using enginestub::CallKind;
using rptest::Format;
using rptest::LogLine;

namespace {

// Checks how RawUnpackClient turns a request into engine calls and back. The engine gets a number
// from a counter shared by all clients, running from 0 to 65534 and then from 0 again, while the
// client keeps a map from that number to the caller's frameNum. A completion looks the frameNum up
// there, takes bufferIndex from the request record, and calls the callback. Records in flight are
// held per client under the submitted frameNum. Tests that compare engine numbers need the counter
// at 0 when they start, and Manual completion mode has to be set before Process.
constexpr const char* kTag = "rawunpack";

class RawUnpackTest : public asynctest::AsyncClientTest
{
protected:
	// A valid request with a completion function that records its calls.
	std::shared_ptr<RawUnpackInfo> Request(int frameNum, int bufferIndex = 0)
	{
		auto info = std::make_shared<RawUnpackInfo>();
		info->srcAddr = src.addr();
		info->srcWidth = 4000;
		info->srcHeight = 3000;
		info->srcStride = 5000;
		// Format 1 becomes 32 at the engine, and 12 in the first byte of the private block;
		// destination format 34 becomes 22.
		info->srcFormat = 1;
		info->srcSize = 15000000;
		info->bitType = 10;
		info->dstAddr = dst.addr();
		info->dstStride = 8000;
		info->dstFormat = 34;
		info->bufSize = 24000000;
		info->dstBitType = 16;
		// Three bytes long; the first test expects the lowest, 0xab, in the engine record.
		info->passThroughMode = 0x1234ab;
		info->extendedMaxZoom = true;
		info->pCameraMetadata = &metadata;
		info->passThroughFlag = 0x5c;
		asynctest::FillPassThrough(info->passThroughBlock);
		info->frameNum = frameNum;
		info->bufferIndex = bufferIndex;
		info->callback = [this](int frame, int index) {
			completions.emplace_back(frame, index);
		};
		return info;
	}

	// Logged once for each non-null request before the check. It reads the record's current
	// values, so call it with the state Process saw.
	std::string RequestLine(const RawUnpackInfo& info) const
	{
		return Format("Process/48: srcWidth=%d, srcHeight=%d, srcStride=%d, srcSize=%d, "
			      "srcAddr=%p, dstAddr=%p, dstStride=%d, bitType=%d, dstBitType=%d, "
			      "bufSize=%d, pCameraMetadata=%p frameNum=%d",
			      info.srcWidth, info.srcHeight, info.srcStride, info.srcSize,
			      info.srcAddr, info.dstAddr, info.dstStride, info.bitType,
			      info.dstBitType, info.bufSize, info.pCameraMetadata, info.frameNum);
	}

	// The address the client prints for its destroyed flag, from Init's line.
	std::string InitAndFlagAddress(RawUnpackClient& client)
	{
		log.Clear();
		EXPECT_EQ(client.Init(5, "unpack"), 0);
		std::vector<std::string> lines = Messages(kTag);
		EXPECT_EQ(lines.size(), 1u);
		// EXPECT_EQ does not stop the function, so an empty list has to be handled before lines[0]
		// is read.
		std::string address = lines.empty() ? "" : After(lines[0], "&mDestroyed = ");
		EXPECT_EQ(lines.empty() ? "" : lines[0], "mDestroyed = 0 &mDestroyed = " + address);
		log.Clear();
		return address;
	}

	HostBuffer src{ 4096, 5000, 3000 };
	HostBuffer dst{ 4096 };
	int metadata = 0;
	std::vector<std::pair<int, int>> completions;
};

TEST_F(RawUnpackTest, SubmitsOneRequestAndReportsTheCallersNumbers)
{
	RawUnpackClient client;
	std::string flag = InitAndFlagAddress(client);
	auto info = Request(7, 3);
	ASSERT_EQ(client.Process(info), 0);

	// The session is described by the request, byte for byte.
	auto sessions = enginestub::Sessions();
	ASSERT_EQ(sessions.size(), 1u);
	// 8000 is the destination stride and 3000 the source height. The output entry below uses the
	// source width, 4000, instead of the stride.
	const PostprocSessionParams session =
		asynctest::SessionRecord(7, { 32, 4000, 3000 }, { 22, 8000, 3000 });
	EXPECT_EQ(std::memcmp(&sessions[0].params, &session, sizeof(session)), 0);

	auto calls = enginestub::ProcessCalls();
	ASSERT_EQ(calls.size(), 1u);
	const enginestub::ProcessCall& call = calls[0];
	asynctest::ExpectEntries(call.inputs, { Entry(32, 4000, 3000, src.handle, 4096, 5000) });
	asynctest::ExpectEntries(call.outputs, { Entry(22, 4000, 3000, dst.handle) });
	EXPECT_EQ(asynctest::Lookups(),
		  (asynctest::LookupList{ { "RawUnpack", true }, { "Unknow", false } }));
	EXPECT_TRUE(call.hasCb);
	EXPECT_FALSE(call.privateDataNull);
	// Three groups of four bytes: 12 follows srcFormat 1, 16 equals dstBitType, and 1 goes with
	// extendedMaxZoom set to true. The source bitType of 10 does not appear.
	EXPECT_EQ(call.privateBlock, (std::vector<uint8_t>{ 12, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0 }));
	// Frame 0: the first engine number of the process.
	PostprocProcessParams expected = asynctest::ExpectedRecord(0, 0x5c, 0xab, &metadata);
	asynctest::ExpectRecordBytes(call, expected);

	EXPECT_EQ(completions, (std::vector<std::pair<int, int>>{ { 7, 3 } }));
	std::string self = Format("this = %p", static_cast<void*>(&client));
	// Order matters here: the engine number is logged first, and the inline completion then adds
	// its lines inside the same Process call. Engine number 0 leads back to 7 through the map, and
	// index 3 comes from the record.
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{
			  { ANDROID_LOG_INFO, kTag, RequestLine(*info) },
			  { ANDROID_LOG_INFO, kTag, "ProcessPostproc: RawUnpackClient frameNum 0" },
			  { ANDROID_LOG_DEBUG, kTag, self },
			  { ANDROID_LOG_DEBUG, kTag, "mDestroyed = 0 &mDestroyed = " + flag },
			  { ANDROID_LOG_DEBUG, kTag,
			    "processParams->cb RawUnpackCallback(), frameNum = 7 bufferIndex = 3" },
			  { ANDROID_LOG_DEBUG, kTag, "frameIndex = 0, mFrameIndexMap[frameIndex] = 7" },
			  { ANDROID_LOG_DEBUG, kTag, self },
		  }));
	// The completion released the record and with it the request.
	EXPECT_EQ(info.use_count(), 1);
}

TEST_F(RawUnpackTest, RefusesNullAndInvalidRequestsWithoutCallingTheEngine)
{
	RawUnpackClient client;
	EXPECT_EQ(client.Process(nullptr), 2);
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{ { ANDROID_LOG_ERROR, kTag, "Process/43: info is nullptr" } }));

	struct Case {
		const char* what;
		void (*spoil)(RawUnpackInfo&);
	};
	const Case cases[] = {
		{ "srcWidth 0", [](RawUnpackInfo& i) { i.srcWidth = 0; } },
		{ "srcHeight -1", [](RawUnpackInfo& i) { i.srcHeight = -1; } },
		{ "srcSize 0", [](RawUnpackInfo& i) { i.srcSize = 0; } },
		{ "dstAddr null", [](RawUnpackInfo& i) { i.dstAddr = nullptr; } },
		{ "srcAddr null", [](RawUnpackInfo& i) { i.srcAddr = nullptr; } },
		{ "dstStride 0", [](RawUnpackInfo& i) { i.dstStride = 0; } },
		{ "dstStride -1", [](RawUnpackInfo& i) { i.dstStride = -1; } },
	};
	for (const Case& c : cases) {
		log.Clear();
		auto info = Request(1);
		c.spoil(*info);
		EXPECT_EQ(client.Process(info), 2) << c.what;
		EXPECT_EQ(log.Lines(kTag),
			  (std::vector<LogLine>{
				  { ANDROID_LOG_INFO, kTag, RequestLine(*info) },
				  { ANDROID_LOG_ERROR, kTag, "Process/52: info param invalid" },
			  }))
			<< c.what;
		EXPECT_EQ(info.use_count(), 1) << c.what;
	}
	// Neither a session nor a buffer lookup happened, so the check has to stay ahead of both.
	EXPECT_TRUE(enginestub::Calls().empty());
	EXPECT_TRUE(hostplatform::LookupCalls().empty());

	// Fields the client only logs are not checked.
	auto info = Request(1);
	info->srcStride = 0;
	info->bitType = 0;
	info->bufSize = 0;
	EXPECT_EQ(client.Process(info), 0);
}

TEST_F(RawUnpackTest, FormatsFollowTheTables)
{
	struct Case {
		int32_t srcFormat;
		int32_t dstFormat;
		int32_t engineIn;
		uint8_t bpp;
		int32_t engineOut;
	};
	// Among the destinations here only 34 gives 22, the rest give 32. Sources 1, 2 and 33 share
	// engine format 32 and differ in the private byte, 12, 14 or 16; sources 29, 34 and -1 fall
	// together on 37 with byte 0.
	const Case cases[] = {
		{ 0, 34, 32, 0, 22 },  { 1, 0, 32, 12, 32 },   { 2, 22, 32, 14, 32 },
		{ 30, 34, 38, 0, 22 }, { 33, 32, 32, 16, 32 }, { 29, 34, 37, 0, 22 },
		{ 34, -1, 37, 0, 32 }, { -1, 35, 37, 0, 32 },
	};
	for (const Case& c : cases) {
		// A client keeps the session of its first request, so each row needs a new client, and the
		// reset makes its session and call the only ones recorded.
		enginestub::Reset();
		RawUnpackClient client;
		auto info = Request(1);
		info->srcFormat = c.srcFormat;
		info->dstFormat = c.dstFormat;
		ASSERT_EQ(client.Process(info), 0);
		auto sessions = enginestub::Sessions();
		auto calls = enginestub::ProcessCalls();
		ASSERT_EQ(sessions.size(), 1u);
		ASSERT_EQ(calls.size(), 1u);
		EXPECT_EQ(sessions[0].params.srcFormat, c.engineIn) << c.srcFormat;
		EXPECT_EQ(sessions[0].params.dstFormat, c.engineOut) << c.dstFormat;
		EXPECT_EQ(calls[0].inputs.at(0).format, c.engineIn) << c.srcFormat;
		EXPECT_EQ(calls[0].outputs.at(0).format, c.engineOut) << c.dstFormat;
		EXPECT_EQ(calls[0].privateBlock.at(0), c.bpp) << c.srcFormat;
	}
}

TEST_F(RawUnpackTest, TheFirstRequestDescribesTheOneSession)
{
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	RawUnpackClient client;
	// Without a completion function: type 2, no cb, nothing kept.
	auto first = Request(1);
	first->callback = nullptr;
	ASSERT_EQ(client.Process(first), 0);
	EXPECT_EQ(first.use_count(), 1);

	auto second = Request(2, 9);
	// These four values differ from the first request's. The open session must ignore them, while
	// this call's entries follow the width and both formats.
	second->srcWidth = 640;
	second->srcFormat = 30;
	second->dstFormat = 0;
	second->dstStride = 700;
	ASSERT_EQ(client.Process(second), 0);
	EXPECT_EQ(second.use_count(), 2); // in flight

	auto sessions = enginestub::Sessions();
	ASSERT_EQ(sessions.size(), 1u);
	// A session opened by a request with a callback has type 7, as in the first test. The second
	// request has one, yet the type stays 2.
	EXPECT_EQ(sessions[0].params.sessionType, 2);
	EXPECT_EQ(sessions[0].params.srcWidth, 4000);
	EXPECT_EQ(sessions[0].params.dstWidth, 8000);
	auto calls = enginestub::ProcessCalls();
	ASSERT_EQ(calls.size(), 2u);
	EXPECT_FALSE(calls[0].hasCb);
	EXPECT_TRUE(calls[1].hasCb);
	EXPECT_EQ(calls[1].sessionId, calls[0].sessionId);
	asynctest::ExpectEntries(calls[1].inputs, { Entry(38, 640, 3000, src.handle, 4096, 5000) });
	asynctest::ExpectEntries(calls[1].outputs, { Entry(32, 640, 3000, dst.handle) });
	EXPECT_EQ(CallKinds(),
		  (std::vector<CallKind>{ CallKind::Create, CallKind::Process, CallKind::Process }));

	enginestub::RunPendingCompletions();
	EXPECT_EQ(completions, (std::vector<std::pair<int, int>>{ { 2, 9 } }));
	EXPECT_EQ(second.use_count(), 1);
}

TEST_F(RawUnpackTest, CreateFailureRefusesAndTheNextRequestTriesAgain)
{
	RawUnpackClient client;
	enginestub::FailNextCreates(1);
	log.Clear();
	auto info = Request(1);
	// This client answers a failed create with 2, the same value as for a bad request, and adds no
	// error line. A caller cannot tell the two apart by the return value.
	EXPECT_EQ(client.Process(info), 2);
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{ { ANDROID_LOG_INFO, kTag, RequestLine(*info) } }));
	EXPECT_EQ(info.use_count(), 1);
	EXPECT_EQ(client.Process(info), 0);
	EXPECT_EQ(CallKinds(),
		  (std::vector<CallKind>{ CallKind::Create, CallKind::Create, CallKind::Process }));
	// No engine number was used by the refused request.
	EXPECT_EQ(enginestub::ProcessCalls().at(0).frameNum, 0);
}

TEST_F(RawUnpackTest, EngineNumbersAreSharedByAllClientsAndMappedBack)
{
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	RawUnpackClient a;
	RawUnpackClient b;
	ASSERT_EQ(a.Process(Request(50, 1)), 0);
	// Frame 50 is already in flight in the other client, but in-flight records belong to one
	// client, so this is accepted.
	ASSERT_EQ(b.Process(Request(50, 2)), 0);
	ASSERT_EQ(a.Process(Request(40, 3)), 0);
	auto calls = enginestub::ProcessCalls();
	ASSERT_EQ(calls.size(), 3u);
	EXPECT_EQ(calls[0].frameNum, 0);
	EXPECT_EQ(calls[1].frameNum, 1);
	EXPECT_EQ(calls[2].frameNum, 2);

	// Completions in another order still find their caller's numbers.
	enginestub::RunPendingCompletion(2);
	// Indexes go from high to low, so an entry leaving the list cannot shift those still to be
	// run.
	enginestub::RunPendingCompletion(1);
	enginestub::RunPendingCompletion(0);
	EXPECT_EQ(completions, (std::vector<std::pair<int, int>>{ { 40, 3 }, { 50, 2 }, { 50, 1 } }));
}

TEST_F(RawUnpackTest, EngineNumbersWrapAfter65534AndTheNewestMappingWins)
{
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	RawUnpackClient client;
	ASSERT_EQ(client.Process(Request(1000, 1)), 0); // engine number 0, pending

	enginestub::SetRecording(false);
	hostplatform::SetLookupRecording(false);
	rptest::SilenceLog();
	auto quiet = Request(1);
	// Without a callback no record is kept, so one request can be sent again and again under
	// frameNum 1. Each send still takes an engine number.
	quiet->callback = nullptr;
	// Number 0 is taken above, so the loop uses 1 to 65534 and the next request starts again at 0:
	// 65535 numbers in all.
	for (int i = 1; i <= 65534; i++)
		ASSERT_EQ(client.Process(quiet), 0);
	enginestub::SetRecording(true);
	rptest::LogCapture capture;

	ASSERT_EQ(client.Process(Request(2000, 2)), 0);
	EXPECT_EQ(enginestub::ProcessCalls().back().frameNum, 0);
	EXPECT_TRUE(capture.Contains(ANDROID_LOG_INFO, kTag,
				     "ProcessPostproc: RawUnpackClient frameNum 0"));

	// Both completions report engine number 0, which now maps to 2000.
	enginestub::RunPendingCompletions();
	// Number 0 has one map entry, overwritten by the second request, so the first completion
	// reports 2000 as well. The indexes 1 and 2 stay distinct because they come from each
	// request's own record.
	EXPECT_EQ(completions, (std::vector<std::pair<int, int>>{ { 2000, 1 }, { 2000, 2 } }));
}

// A caller reuses one request record with a new frameNum while the first
// request is in flight: each completion releases the record of its own
// request, kept under the number it was submitted with.
TEST_F(RawUnpackTest, CompletionReleasesTheRecordOfItsOwnSubmission)
{
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	RawUnpackClient client;
	auto reused = Request(5, 1);
	ASSERT_EQ(client.Process(reused), 0);
	// The client still holds this very object under 5, although the object now says 6.
	reused->frameNum = 6;
	reused->bufferIndex = 2;
	ASSERT_EQ(client.Process(reused), 0);
	ASSERT_EQ(enginestub::PendingCompletions(), 2u);

	// The first completion: number 5 is free again, 6 is still in flight.
	enginestub::RunPendingCompletion(0);
	EXPECT_EQ(client.Process(Request(5, 3)), 0);
	// Had the completion released by the record's current number, 6 would be free and 5 still
	// taken, and this pair of results would be reversed.
	EXPECT_EQ(client.Process(Request(6, 4)), 2);
	// The second request's record is still there for the engine to use.
	ASSERT_EQ(enginestub::PendingCompletions(), 2u);
	enginestub::RunPendingCompletions();
	EXPECT_EQ(client.Process(Request(6, 4)), 0);
	enginestub::RunPendingCompletions();
	// Two sends of the reused record, then 5 and 6 from new records; the refused request adds
	// none.
	EXPECT_EQ(completions.size(), 4u);
	client.Destroy();
}

TEST_F(RawUnpackTest, RefusesASecondRequestUnderAFrameNumStillInFlight)
{
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	RawUnpackClient client;
	auto first = Request(5, 1);
	ASSERT_EQ(client.Process(first), 0);
	log.Clear();
	auto again = Request(5, 2);
	EXPECT_EQ(client.Process(again), 2);
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{
			  { ANDROID_LOG_INFO, kTag, RequestLine(*again) },
			  { ANDROID_LOG_ERROR, kTag, "Process/55: frameNum 5 is already in flight" },
		  }));
	EXPECT_EQ(again.use_count(), 1);
	EXPECT_EQ(first.use_count(), 2);

	// Without a completion function nothing is kept, so the number is free.
	auto fireAndForget = Request(5);
	fireAndForget->callback = nullptr;
	EXPECT_EQ(client.Process(fireAndForget), 0);

	enginestub::RunPendingCompletions();
	EXPECT_EQ(first.use_count(), 1);
	EXPECT_EQ(client.Process(again), 0);
	enginestub::RunPendingCompletions();
	EXPECT_EQ(completions, (std::vector<std::pair<int, int>>{ { 5, 1 }, { 5, 2 } }));
	// The refused request took no engine number: 0, 1, 2 were used.
	EXPECT_EQ(enginestub::ProcessCalls().back().frameNum, 2);
}

TEST_F(RawUnpackTest, DestroyEndsTheSessionAndDropsWhatIsInFlight)
{
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	RawUnpackClient client;
	std::string flag = InitAndFlagAddress(client);
	auto a = Request(1);
	auto b = Request(2);
	ASSERT_EQ(client.Process(a), 0);
	ASSERT_EQ(client.Process(b), 0);
	log.Clear();
	EXPECT_EQ(client.Destroy(), 0);
	// The size is taken before the records are dropped, so it counts both requests in flight.
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{
			  { ANDROID_LOG_INFO, kTag, "enter Destroy" },
			  { ANDROID_LOG_DEBUG, kTag, "mDestroyed = 1, &mDestroyed = " + flag },
			  { ANDROID_LOG_ERROR, kTag, "mPostprocSessionParamsMap size = 2" },
		  }));
	EXPECT_EQ(CallKinds(),
		  (std::vector<CallKind>{ CallKind::Create, CallKind::Process, CallKind::Process,
					  CallKind::ReleaseResources, CallKind::Destroy }));
	EXPECT_EQ(a.use_count(), 1);
	EXPECT_EQ(b.use_count(), 1);
	// Ending the session discards the engine's pending completions, so neither callback runs.
	EXPECT_EQ(enginestub::PendingCompletions(), 0u);
	EXPECT_TRUE(completions.empty());

	// Again, with nothing open: no engine call, an empty map.
	log.Clear();
	EXPECT_EQ(client.Destroy(), 0);
	EXPECT_EQ(log.Messages(kTag),
		  (std::vector<std::string>{ "enter Destroy", "mDestroyed = 1, &mDestroyed = " + flag,
					     "mPostprocSessionParamsMap size = 0" }));
	EXPECT_EQ(enginestub::Calls().size(), 5u);
}

TEST_F(RawUnpackTest, AfterDestroyCompletionsAreDroppedUntilInit)
{
	RawUnpackClient client;
	std::string flag = InitAndFlagAddress(client);
	ASSERT_EQ(client.Process(Request(1)), 0);
	ASSERT_EQ(client.Destroy(), 0);
	// Removes the report of request 1, so an empty list later speaks for request 2 alone.
	completions.clear();

	// A new session, but the completion is not reported.
	log.Clear();
	auto late = Request(2);
	EXPECT_EQ(client.Process(late), 0);
	EXPECT_EQ(enginestub::Sessions().size(), 2u);
	std::vector<std::string> lines = Messages(kTag);
	// Guards the index below: size() is unsigned, and size() - 2 would wrap on a shorter list.
	ASSERT_GE(lines.size(), 2u);
	EXPECT_EQ(lines[lines.size() - 2], "mDestroyed = 1 &mDestroyed = " + flag);
	EXPECT_EQ(lines.back(), "client has been destroyed!!!");
	EXPECT_TRUE(completions.empty());
	// Its record stays until the next Destroy, so its number stays taken.
	EXPECT_EQ(late.use_count(), 2);
	EXPECT_EQ(client.Process(Request(2)), 2);

	EXPECT_EQ(client.Init(0, "again"), 0);
	// Init has cleared the destroyed flag, so this completion is reported again.
	EXPECT_EQ(client.Process(Request(3, 4)), 0);
	EXPECT_EQ(completions, (std::vector<std::pair<int, int>>{ { 3, 4 } }));
	EXPECT_EQ(client.Destroy(), 0);
	EXPECT_EQ(late.use_count(), 1);
}

TEST_F(RawUnpackTest, CompletionsOutsideTheNormalPathAreHarmless)
{
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	RawUnpackClient client;

	// A number the client never issued maps to 0 and erases nothing.
	auto info = Request(9, 6);
	// Called without Process. The frame comes from the map, where 4242 has no entry and reads as
	// 0; index 6 comes from the record.
	RawUnpackCallback(info, &client)(4242);
	EXPECT_EQ(completions, (std::vector<std::pair<int, int>>{ { 0, 6 } }));
	EXPECT_TRUE(log.Contains(ANDROID_LOG_DEBUG, kTag,
				 "frameIndex = 4242, mFrameIndexMap[frameIndex] = 0"));

	// A caller that empties its function after submission is not called.
	auto emptied = Request(10);
	ASSERT_EQ(client.Process(emptied), 0);
	// The engine already has its completion function, so the completion still runs. It has to look
	// at the callback at that moment, skip the empty one and still release the record.
	emptied->callback = nullptr;
	enginestub::RunPendingCompletions();
	EXPECT_EQ(completions.size(), 1u);
	EXPECT_EQ(emptied.use_count(), 1);
}

} // namespace
