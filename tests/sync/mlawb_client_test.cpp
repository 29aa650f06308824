// The ML AWB client: a session per request held in the kind's handle while
// it runs, numbered requests, no private block.
#include "SyncTestSupport.h"

#include <functional>
#include <memory>

#include "resourcepool/MLAWBClient.h"
#include "resourcepool/ResourcePool.h"

using namespace synctest;
using rptest::Format;

namespace {

// Tests a client that opens a session for a request unless a handle has been stored in it, and
// that ends and forgets the session either way. Requests that reach the engine carry a frame
// number from a counter shared by all client objects; refused requests and failed opens leave that
// counter alone. The fixture supplies one valid request, and the tests compare the recorded engine
// calls, request bytes and log lines with expected ones. Several tests expect their first accepted
// request to be frame 0, so they depend on the counter standing at zero when they begin.
constexpr const char* kTag = "mlawbClient";

class MLAWBClientTest : public SyncClientTest
{
protected:
	void SetUp() override
	{
		SyncClientTest::SetUp();
		mClient = GetResourcePool()->CreateMLAWBClient();
		ASSERT_NE(mClient, nullptr);
		std::memset(&mInfo, 0, sizeof(mInfo));
		mInfo.srcAddr = mSrc;
		mInfo.srcWidth = 16;
		mInfo.srcHeight = 12;
		mInfo.srcStride = 16;
		mInfo.srcFormat = 0x20;
		mInfo.dstAddr = mDst;
		mInfo.dstWidth = 8;
		mInfo.dstHeight = 6;
		mInfo.dstStride = 8;
		mInfo.dstFormat = 0x23;
		// Wider than one byte on purpose: 0x1ff must arrive as sourceTag 0xff.
		mInfo.passThroughMode = 0x1ff;
		mInfo.pCameraMetadata = mMeta;
		mInfo.passThroughFlag = 3;
		FillPassThrough(mInfo.passThroughBlock);
	}

	// Builds the two lines logged on entry, before validation, from the values of the request
	// passed in. Refused requests therefore expect them too, with the spoiled value in place.
	std::vector<LogLine> RequestLines(const MLAWBInfo& info)
	{
		return {
			Info(kTag, Format("Process/49: srcWidth=%d, srcHeight=%d, srcStride=%d, "
					  "srcAddr=%p, "
					  "srcFormat=0x%x",
					  info.srcWidth, info.srcHeight, info.srcStride,
					  info.srcAddr, info.srcFormat)),
			Info(kTag, Format("Process/51: dstWidth=%d, dstHeight=%d, dstStride=%d, "
					  "dstAddr=%p, "
					  "dstFormat=0x%x, pCameraMetadata=%p",
					  info.dstWidth, info.dstHeight, info.dstStride,
					  info.dstAddr, info.dstFormat, info.pCameraMetadata)),
		};
	}

	// Builds the full log of a request that opened its own session, in order: the entry lines, the
	// create line, the frame number and the exit line. A request that runs on a stored handle is
	// not checked against this list.
	std::vector<LogLine> SuccessLines(const MLAWBInfo& info, int frameNum)
	{
		std::vector<LogLine> lines = RequestLines(info);
		// The trailing newline belongs to the expected message, so the comparison fails without
		// it.
		lines.push_back(Info(kTag, "MLAWBClient::CreatePostprocHandle called\n"));
		lines.push_back(
			Info(kTag, Format("ProcessPostproc: MLAWBClient frameNum %d", frameNum)));
		lines.push_back(Info(kTag, "Process out"));
		return lines;
	}

	std::shared_ptr<MLAWBClient> mClient;
	MLAWBInfo mInfo;
};

// Sends one request twice. The calls and session layout repeat, while the frame number moves from
// 0 to 1 and is the one difference expected between the two request records.
TEST_F(MLAWBClientTest, EachRequestOpensSendsAndEndsASession)
{
	EXPECT_EQ(mClient->Process(&mInfo), 0);
	EXPECT_EQ(mClient->Process(&mInfo), 0);

	std::vector<LogLine> lines = SuccessLines(mInfo, 0);
	std::vector<LogLine> second = SuccessLines(mInfo, 1);
	lines.insert(lines.end(), second.begin(), second.end());
	EXPECT_EQ(log.Lines(kTag), lines);
	EXPECT_EQ(CallWords(),
		  (std::vector<std::string>{ "Create(9)#1", "Process#1", "Release#1", "Destroy#1",
					     "Create(9)#2", "Process#2", "Release#2", "Destroy#2" }));
	EXPECT_TRUE(adaptstub::HeldHandles().empty());

	// The source's 0x20 becomes 54 and the destination's 0x23 becomes 265, each followed by width
	// and height.
	const PostprocSessionParams session = SessionRecord(9, { 54, 16, 12 }, { 265, 8, 6 }, mMeta);
	ASSERT_EQ(enginestub::Sessions().size(), 2u);
	EXPECT_EQ(BytesOf(enginestub::Sessions()[0].params), BytesOf(session));

	auto requests = enginestub::ProcessCalls();
	ASSERT_EQ(requests.size(), 2u);
	for (int n = 0; n < 2; n++) {
		PostprocProcessParams expected;
		// The number is part of the byte comparison below, so a repeated or skipped frame fails
		// there as well as in the log.
		expected.frameNum = n;
		expected.requestValid = 1;
		expected.auxFlag = 3;
		uint8_t block[24];
		FillPassThrough(block);
		std::memcpy(expected.auxBlock, block, 16);
		std::memcpy(expected.auxPair, block + 16, 8);
		expected.sourceTag = 0xff;
		expected.pCameraMetadata = mMeta;
		EXPECT_EQ(ComparableBytes(requests[n]), ComparableBytes(expected));
		// This kind sends neither a private block nor a callback.
		EXPECT_TRUE(requests[n].privateDataNull);
		EXPECT_FALSE(requests[n].hasCb);
		ASSERT_EQ(requests[n].inputs.size(), 1u);
		ASSERT_EQ(requests[n].outputs.size(), 1u);
		EXPECT_TRUE(SameEntry(requests[n].inputs[0], Entry(54, 16, 12, mSrcHandle)));
		EXPECT_TRUE(SameEntry(requests[n].outputs[0], Entry(265, 8, 6, mDstHandle)));
	}

	auto lookups = hostplatform::LookupCalls();
	// Source and destination are looked up once per request, both under the same name and without
	// the extra parameters.
	ASSERT_EQ(lookups.size(), 4u);
	for (const auto& lookup : lookups) {
		EXPECT_EQ(lookup.name, "Unknow");
		EXPECT_FALSE(lookup.withParams);
	}
	EXPECT_EQ(lookups[0].addr, static_cast<void*>(mSrc));
	EXPECT_EQ(lookups[1].addr, static_cast<void*>(mDst));
}

// Spoils one field at a time in a fresh copy, so each refusal has a single cause. The valid
// request at the end then shows that none of the refusals used up a frame number.
TEST_F(MLAWBClientTest, InvalidRequestsAreRefusedWithoutEngineCallOrFrameNumber)
{
	const std::function<void(MLAWBInfo&)> spoilers[] = {
		[](MLAWBInfo& i) { i.srcWidth = 0; },
		[](MLAWBInfo& i) { i.srcHeight = -2; },
		[](MLAWBInfo& i) { i.srcStride = 0; },
		[](MLAWBInfo& i) { i.dstWidth = 0; },
		[](MLAWBInfo& i) { i.dstHeight = 0; },
		[](MLAWBInfo& i) { i.dstStride = -1; },
		[](MLAWBInfo& i) { i.srcAddr = nullptr; },
		[](MLAWBInfo& i) { i.dstAddr = nullptr; },
		[](MLAWBInfo& i) { i.pCameraMetadata = nullptr; },
	};
	for (const auto& spoil : spoilers) {
		log.Clear();
		MLAWBInfo info = mInfo;
		spoil(info);
		EXPECT_EQ(mClient->Process(&info), 2);
		std::vector<LogLine> lines = RequestLines(info);
		// The source and destination lines are both expected for each spoiler, even when just one
		// side is bad.
		lines.push_back(Error(
			kTag, Format("CheckParams/173: srcWidth=%d, srcHeight=%d, srcStride=%d, "
				     "srcAddr=%p",
				     info.srcWidth, info.srcHeight, info.srcStride, info.srcAddr)));
		lines.push_back(Error(
			kTag, Format("CheckParams/175: dstWidth=%d, dstHeight=%d, dstStride=%d, "
				     "dstAddr=%p, pCameraMetadata=%p",
				     info.dstWidth, info.dstHeight, info.dstStride, info.dstAddr,
				     info.pCameraMetadata)));
		lines.push_back(Error(kTag, "Process/54: info param invalid"));
		EXPECT_EQ(log.Lines(kTag), lines);
	}
	EXPECT_TRUE(enginestub::Calls().empty());

	EXPECT_EQ(mClient->Process(&mInfo), 0);
	// Nine refusals came before this request, yet it must still be frame 0.
	EXPECT_EQ(enginestub::ProcessCalls().back().frameNum, 0);
}

TEST_F(MLAWBClientTest, RefusedOpeningReturnsOneAndKeepsTheCounter)
{
	enginestub::FailNextCreates(1);
	EXPECT_EQ(mClient->Process(&mInfo), 1);
	std::vector<LogLine> lines = RequestLines(mInfo);
	lines.push_back(Info(kTag, "MLAWBClient::CreatePostprocHandle called\n"));
	// Compared with a successful request, the log stops after the create line: no frame number is
	// printed, because none was taken.
	lines.push_back(Error(kTag, "Process/64: create postproc handle failed"));
	EXPECT_EQ(log.Lines(kTag), lines);
	EXPECT_EQ(CallWords(), (std::vector<std::string>{ "Create(9)#null" }));

	// The handle stayed null: the next request opens a session.
	EXPECT_EQ(mClient->Process(&mInfo), 0);
	// Call 0 was the failed create, so reading starts at 1. The failed attempt took no session
	// number either, hence number 1 here.
	EXPECT_EQ(CallWords(1),
		  (std::vector<std::string>{ "Create(9)#1", "Process#1", "Release#1", "Destroy#1" }));
	EXPECT_EQ(enginestub::ProcessCalls().back().frameNum, 0);
}

// A handle stored from outside replaces the create step, but the client then treats the session as
// its own: it releases and destroys it after the one request. A caller must not go on using a
// handle it has passed in this way.
TEST_F(MLAWBClientTest, AStoredHandleIsUsedThenEnded)
{
	PostprocHandle outside = DirectSession(9);
	mClient->SetPostprocHandle(outside);
	EXPECT_EQ(mClient->Process(&mInfo), 0);
	// Call 0 is the test's own create.
	EXPECT_EQ(CallWords(1), (std::vector<std::string>{ "Process#1", "Release#1", "Destroy#1" }));

	// Ended and forgotten: the next request needs its own session.
	EXPECT_EQ(mClient->Process(&mInfo), 0);
	// Calls 0 to 3 are the test's create and the first request's three calls, so the second
	// request starts at index 4.
	EXPECT_EQ(CallWords(4),
		  (std::vector<std::string>{ "Create(9)#2", "Process#2", "Release#2", "Destroy#2" }));
}

// The counter runs from 0 to 65534 and then returns to 0, giving 65535 distinct values. Two
// clients take turns to show that they draw from the same counter.
TEST_F(MLAWBClientTest, FrameNumbersWrapAfter65534AcrossObjects)
{
	MLAWBClient* bare = GetMLAWBClientInstance();
	ASSERT_NE(bare, nullptr);
	// Recording and logging are switched off for the long run so that tens of thousands of entries
	// are not kept. It also means the list read later holds just the last two requests.
	enginestub::SetRecording(false);
	hostplatform::SetLookupRecording(false);
	rptest::SilenceLog();
	// These 65534 requests use up frames 0 to 65533, leaving 65534 as the next number. The check
	// is fatal, since one failure would shift the count and make the later comparisons
	// meaningless.
	for (int n = 0; n < 65534; n++)
		ASSERT_EQ((n % 2 ? bare : mClient.get())->Process(&mInfo), 0) << n;
	enginestub::SetRecording(true);
	hostplatform::SetLookupRecording(true);

	// A new capture begins here, so it sees just the two requests around the wrap.
	rptest::LogCapture tail;
	ASSERT_EQ(bare->Process(&mInfo), 0);
	ASSERT_EQ(mClient->Process(&mInfo), 0);
	delete bare;
	auto requests = enginestub::ProcessCalls();
	ASSERT_EQ(requests.size(), 2u);
	EXPECT_EQ(requests[0].frameNum, 65534);
	EXPECT_EQ(requests[1].frameNum, 0);
	// The other captured request prints 65534, which does not match this text, so exactly one
	// match is expected.
	EXPECT_EQ(tail.Count("ProcessPostproc: MLAWBClient frameNum 0"), 1u);
}

TEST_F(MLAWBClientTest, NullRequestAndStop)
{
	EXPECT_EQ(mClient->Process(nullptr), 2);
	EXPECT_EQ(mClient->Init(1, "awb"), 0);
	EXPECT_EQ(mClient->Stop(), 0);
	// Init adds no line, and the refusal of a null request comes before the usual entry lines.
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{ Error(kTag, "Process: no request given, refused"),
					 Debug(kTag, "enter Stop") }));
	EXPECT_TRUE(enginestub::Calls().empty());
}

} // namespace
