// The IPE reprocess client against the engine stand-in: the shared
// session and its key, the query, the request bytes, numbering and the
// exact lines a device log shows.
#include "SyncTestSupport.h"

#include <functional>
#include <memory>
#include <optional>

#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/ResourcePool.h"

using namespace synctest;
using rptest::Format;

namespace {

constexpr const char* kTag = "ipereproc";

// Starts each test with one client and one valid request, and builds the log lines that the client
// is expected to write, so that tests compare whole lists of lines in order.
class IPEReprocClientTest : public SyncClientTest
{
protected:
	void SetUp() override
	{
		SyncClientTest::SetUp();
		mClient = GetResourcePool()->CreateIPEReprocClient();
		ASSERT_NE(mClient, nullptr);
		mInfo = ValidRequest();
	}

	// The fields that reach the engine get values that can be told apart, so a swapped or dropped
	// field shows up in the byte comparisons. The memset comes first because it also clears
	// padding and any field not set below.
	IPEReprocInfo ValidRequest()
	{
		IPEReprocInfo info;
		std::memset(&info, 0, sizeof(info));
		info.srcAddr = mSrc;
		info.srcWidth = 64;
		info.srcHeight = 48;
		info.srcStride = 64;
		info.srcFormat = 0x20;
		info.srcBitType = 8;
		info.dstAddr = mDst;
		info.dstWidth = 32;
		info.dstHeight = 24;
		info.dstStride = 32;
		info.dstFormat = 0x11;
		info.dstBitType = 10;
		info.passThroughMode = 0x1234;
		info.pCameraMetadata = mMeta;
		info.param0 = 7;
		info.passThroughFlag = 1;
		FillPassThrough(info.passThroughBlock);
		info.param1 = -3;
		info.param2 = 99;
		info.tailFlag = 5;
		FillTailBlock(info.tailBlock);
		return info;
	}

	static std::vector<LogLine> RequestLines(const IPEReprocInfo& info)
	{
		return {
			Info(kTag, Format("Process/49: srcWidth=%d, srcHeight=%d, srcStride=%d, "
					  "srcAddr=%p, "
					  "srcFormat=0x%x, dstBitType=%d",
					  info.srcWidth, info.srcHeight, info.srcStride,
					  info.srcAddr, info.srcFormat, info.srcBitType)),
			Info(kTag, Format("Process/51: dstWidth=%d, dstHeight=%d, dstStride=%d, "
					  "dstAddr=%p, "
					  "dstFormat=0x%x, dstBitType=%d, pCameraMetadata=%p",
					  info.dstWidth, info.dstHeight, info.dstStride, info.dstAddr,
					  info.dstFormat, info.dstBitType, info.pCameraMetadata)),
		};
	}

	// The request is logged before it is checked, so a refusal starts with the two request lines.
	// Both CheckParams lines follow whichever field was bad, source first, and then the closing
	// error.
	static std::vector<LogLine> InvalidLines(const IPEReprocInfo& info)
	{
		std::vector<LogLine> lines = RequestLines(info);
		lines.push_back(Error(
			kTag, Format("CheckParams/210: srcWidth=%d, srcHeight=%d, srcStride=%d, "
				     "srcAddr=%p",
				     info.srcWidth, info.srcHeight, info.srcStride, info.srcAddr)));
		lines.push_back(Error(
			kTag, Format("CheckParams/212: dstWidth=%d, dstHeight=%d, dstStride=%d, "
				     "dstAddr=%p, pCameraMetadata=%p",
				     info.dstWidth, info.dstHeight, info.dstStride, info.dstAddr,
				     info.pCameraMetadata)));
		lines.push_back(Error(kTag, "Process/54: info param invalid"));
		return lines;
	}

	// The newline is part of the message and must stay, since lines are compared as whole strings.
	static LogLine OpenLine()
	{
		return Info(kTag, "IPEReprocClient::CreatePostprocHandle called\n");
	}

	static LogLine FrameLine(int n)
	{
		return Info(kTag, Format("ProcessPostproc: IPEReprocClient frameNum %d", n));
	}

	std::shared_ptr<IPEReprocClient> mClient;
	IPEReprocInfo mInfo;
};

TEST_F(IPEReprocClientTest, FirstRequestOpensAHeldSessionAndSendsTheRequest)
{
	EXPECT_EQ(mClient->Process(&mInfo), 0);

	std::vector<LogLine> lines = RequestLines(mInfo);
	lines.push_back(OpenLine());
	lines.push_back(FrameLine(0));
	EXPECT_EQ(log.Lines(kTag), lines);

	EXPECT_EQ(CallWords(), (std::vector<std::string>{ "Query", "Create(3)#1", "Process#1" }));

	auto sessions = enginestub::Sessions();
	ASSERT_EQ(sessions.size(), 1u);
	// The session takes translated formats, not the caller's: 0x20 becomes 54 for the source and
	// 0x11 becomes 265 for the destination, each with its width and height.
	const PostprocSessionParams session = SessionRecord(3, { 54, 64, 48 }, { 265, 32, 24 }, mMeta);
	EXPECT_EQ(BytesOf(sessions[0].params), BytesOf(session));

	auto held = adaptstub::HeldHandles();
	ASSERT_EQ(held.size(), 1u);
	EXPECT_EQ(held[0].first, "IPEClient");
	EXPECT_EQ(held[0].second, sessions[0].handle);

	auto requests = enginestub::ProcessCalls();
	ASSERT_EQ(requests.size(), 1u);
	const enginestub::ProcessCall& request = requests[0];
	ASSERT_EQ(request.inputs.size(), 1u);
	ASSERT_EQ(request.outputs.size(), 1u);
	EXPECT_TRUE(SameEntry(request.inputs[0], Entry(54, 64, 48, mSrcHandle)));
	EXPECT_TRUE(SameEntry(request.outputs[0], Entry(265, 32, 24, mDstHandle)));

	PostprocProcessParams expected;
	expected.frameNum = 0;
	expected.requestValid = 1;
	expected.auxFlag = 1;
	uint8_t block24[24];
	FillPassThrough(block24);
	// The 24-byte pass-through block is split over two fields: bytes 1 to 16 go to auxBlock and
	// bytes 17 to 24 to auxPair.
	std::memcpy(expected.auxBlock, block24, 16);
	std::memcpy(expected.auxPair, block24 + 16, 8);
	// The low byte of passThroughMode: 0x1234 gives 0x34.
	expected.sourceTag = 0x34;
	expected.pCameraMetadata = mMeta;
	expected.tailFlag = 5;
	FillTailBlock(expected.tailBlock);
	// This view blanks the buffer lists, the callback and privateData, which is why those are
	// checked on their own before and after it.
	EXPECT_EQ(ComparableBytes(request), ComparableBytes(expected));
	EXPECT_FALSE(request.privateDataNull);
	EXPECT_FALSE(request.hasCb);

	// The private block holds param0, param1 and param2 in that order.
	IpeReprocPrivate privateBlock = { 7, -3, 99 };
	EXPECT_EQ(request.privateBlock, BytesOf(privateBlock));

	// One lookup per image, source before destination, each by address and under its own name.
	auto lookups = hostplatform::LookupCalls();
	ASSERT_EQ(lookups.size(), 2u);
	EXPECT_EQ(lookups[0].addr, static_cast<void*>(mSrc));
	EXPECT_EQ(lookups[0].name, "IPEReproc");
	EXPECT_FALSE(lookups[0].withParams);
	EXPECT_EQ(lookups[1].addr, static_cast<void*>(mDst));
	EXPECT_EQ(lookups[1].name, "Unknow");
	EXPECT_FALSE(lookups[1].withParams);
}

TEST_F(IPEReprocClientTest, SameKeyKeepsTheSessionButQueriesEveryTime)
{
	ASSERT_EQ(mClient->Process(&mInfo), 0);
	// Calls from this index on belong to the second request alone.
	size_t mark = enginestub::Calls().size();
	log.Clear();

	// Another object shares the session.
	auto other = GetResourcePool()->CreateIPEReprocClient();
	EXPECT_EQ(other->Process(&mInfo), 0);

	std::vector<LogLine> lines = RequestLines(mInfo);
	// Number 1 from a different object shows that the frame counter is shared like the session. No
	// opening line is expected, because nothing is opened.
	lines.push_back(FrameLine(1));
	EXPECT_EQ(log.Lines(kTag), lines);
	EXPECT_EQ(CallWords(mark), (std::vector<std::string>{ "Query", "Process#1" }));
	EXPECT_EQ(adaptstub::HeldHandles().size(), 1u);
	EXPECT_EQ(enginestub::ProcessCalls().back().frameNum, 1);
}

// One change to a valid request, and whether it must make the client replace the open session.
struct KeyCase {
	const char* what;
	std::function<void(IPEReprocInfo&)> change;
	bool replaces;
};

TEST_F(IPEReprocClientTest, OnlyTheKeyDecidesWhetherTheSessionIsReplaced)
{
	// The lambdas below hold this buffer by reference, so it has to outlive the loop. It is never
	// registered, and the request that uses it as its source is still expected to succeed.
	uint8_t otherSrc[64];
	const KeyCase cases[] = {
		{ "srcStride", [](IPEReprocInfo& i) { i.srcStride = 128; }, false },
		{ "dstStride", [](IPEReprocInfo& i) { i.dstStride = 96; }, false },
		{ "bit types",
		  [](IPEReprocInfo& i) {
			  i.srcBitType = 1;
			  i.dstBitType = 2;
		  },
		  false },
		{ "addresses",
		  [&](IPEReprocInfo& i) {
			  i.srcAddr = otherSrc;
			  i.dstAddr = mSrc;
		  },
		  false },
		{ "pass-through flag and block",
		  [](IPEReprocInfo& i) {
			  i.passThroughFlag = 0;
			  i.passThroughBlock[3] = 0xee;
		  },
		  false },
		{ "private params",
		  [](IPEReprocInfo& i) {
			  i.param0 = 1;
			  i.param1 = 2;
			  i.param2 = 3;
		  },
		  false },
		{ "metadata", [&](IPEReprocInfo& i) { i.pCameraMetadata = otherSrc; }, false },
		{ "tail",
		  [](IPEReprocInfo& i) {
			  i.tailFlag = 0;
			  i.tailBlock[0] = 0;
		  },
		  false },
		{ "srcWidth", [](IPEReprocInfo& i) { i.srcWidth = 65; }, true },
		{ "srcHeight", [](IPEReprocInfo& i) { i.srcHeight = 49; }, true },
		{ "dstWidth", [](IPEReprocInfo& i) { i.dstWidth = 33; }, true },
		{ "dstHeight", [](IPEReprocInfo& i) { i.dstHeight = 25; }, true },
		// Compared as the caller's numbers: both translate to 265.
		{ "srcFormat", [](IPEReprocInfo& i) { i.srcFormat = 0x12; }, true },
		{ "dstFormat", [](IPEReprocInfo& i) { i.dstFormat = 0x12; }, true },
		{ "passThroughMode", [](IPEReprocInfo& i) { i.passThroughMode = 0x1235; }, true },
	};
	for (const KeyCase& c : cases) {
		SCOPED_TRACE(c.what);
		IPEReprocInfo first = ValidRequest();
		// Whatever key the previous case left is replaced here.
		ASSERT_EQ(mClient->Process(&first), 0);
		// The session that served the first request; the second must either reuse this handle or
		// end it.
		PostprocHandle open = enginestub::ProcessCalls().back().handle;
		size_t mark = enginestub::Calls().size();
		size_t heldBefore = adaptstub::HeldHandles().size();
		log.Clear();

		IPEReprocInfo second = first;
		c.change(second);
		EXPECT_EQ(mClient->Process(&second), 0);

		// Handles are compared here instead of numbered words, because the session numbers depend
		// on how many cases have already replaced a session.
		auto calls = enginestub::Calls();
		std::vector<std::string> words = CallWords(mark);
		if (c.replaces) {
			// A replacement is five calls: query, release, destroy, create, process. The old
			// session is ended before the new one is opened, so the two are not open together.
			ASSERT_EQ(words.size(), 5u);
			EXPECT_EQ(words[0], "Query");
			EXPECT_EQ(calls[mark + 1].kind, enginestub::CallKind::ReleaseResources);
			EXPECT_EQ(calls[mark + 2].kind, enginestub::CallKind::Destroy);
			EXPECT_EQ(calls[mark + 1].handle, open);
			EXPECT_EQ(calls[mark + 2].handle, open);
			EXPECT_EQ(calls[mark + 3].kind, enginestub::CallKind::Create);
			EXPECT_EQ(calls[mark + 3].sessionType, 3);
			EXPECT_EQ(calls[mark + 4].kind, enginestub::CallKind::Process);
			EXPECT_EQ(calls[mark + 4].handle, calls[mark + 3].handle);
			auto nowHeld = adaptstub::HeldHandles();
			// The list of held handles grows by one with a replacement: the new handle is added at
			// the end and the old entry stays, although its session is destroyed.
			ASSERT_EQ(nowHeld.size(), heldBefore + 1);
			EXPECT_EQ(nowHeld.back(),
				  std::make_pair(std::string("IPEClient"), calls[mark + 3].handle));
			EXPECT_EQ(log.Count("IPEReprocClient::CreatePostprocHandle called\n"), 1u);
		} else {
			ASSERT_EQ(words.size(), 2u);
			EXPECT_EQ(words[0], "Query");
			EXPECT_EQ(calls[mark + 1].kind, enginestub::CallKind::Process);
			EXPECT_EQ(calls[mark + 1].handle, open);
			EXPECT_EQ(adaptstub::HeldHandles().size(), heldBefore);
			EXPECT_EQ(log.Count("IPEReprocClient::CreatePostprocHandle called\n"), 0u);
		}
		// Checked inside the loop as well as in TearDown, so that a failure names the case that
		// caused it.
		EXPECT_EQ(enginestub::Violations(), std::vector<std::string>{});
	}
}

TEST_F(IPEReprocClientTest, QueryValueIsPartOfTheKeyAndANullAnswerCountsAsZero)
{
	// First the query gives no answer, then 0, then 5, while the request itself stays the same.
	// Any replacement therefore comes from the query value alone.
	enginestub::SetQueryAnswer(false, 0);
	ASSERT_EQ(mClient->Process(&mInfo), 0);

	// An answer of 0 equals the null answer before it.
	enginestub::SetQueryAnswer(true, 0);
	size_t mark = enginestub::Calls().size();
	ASSERT_EQ(mClient->Process(&mInfo), 0);
	EXPECT_EQ(CallWords(mark), (std::vector<std::string>{ "Query", "Process#1" }));

	// 5 differs from the stored 0, so session 1 is ended and session 2 opened.
	enginestub::SetQueryAnswer(true, 5);
	mark = enginestub::Calls().size();
	ASSERT_EQ(mClient->Process(&mInfo), 0);
	EXPECT_EQ(CallWords(mark), (std::vector<std::string>{ "Query", "Release#1", "Destroy#1",
							      "Create(3)#2", "Process#2" }));

	// The 5 was stored with the new session, so an unchanged answer now keeps session 2.
	mark = enginestub::Calls().size();
	ASSERT_EQ(mClient->Process(&mInfo), 0);
	EXPECT_EQ(CallWords(mark), (std::vector<std::string>{ "Query", "Process#2" }));
	EXPECT_EQ(adaptstub::HeldHandles().size(), 2u);
}

// One way to make a valid request invalid.
struct InvalidCase {
	const char* what;
	std::function<void(IPEReprocInfo&)> spoil;
};

// Each case spoils a single field, so each of the nine checks has to refuse on its own; sizes and
// strides are tried with zero or a negative value. The status is 2.
TEST_F(IPEReprocClientTest, InvalidRequestsAreRefusedWithoutEngineCallOrFrameNumber)
{
	const InvalidCase cases[] = {
		{ "srcWidth 0", [](IPEReprocInfo& i) { i.srcWidth = 0; } },
		{ "srcHeight -1", [](IPEReprocInfo& i) { i.srcHeight = -1; } },
		{ "srcStride 0", [](IPEReprocInfo& i) { i.srcStride = 0; } },
		{ "dstWidth 0", [](IPEReprocInfo& i) { i.dstWidth = 0; } },
		{ "dstHeight 0", [](IPEReprocInfo& i) { i.dstHeight = 0; } },
		{ "dstStride -5", [](IPEReprocInfo& i) { i.dstStride = -5; } },
		{ "srcAddr null", [](IPEReprocInfo& i) { i.srcAddr = nullptr; } },
		{ "dstAddr null", [](IPEReprocInfo& i) { i.dstAddr = nullptr; } },
		{ "metadata null", [](IPEReprocInfo& i) { i.pCameraMetadata = nullptr; } },
	};
	for (const InvalidCase& c : cases) {
		SCOPED_TRACE(c.what);
		log.Clear();
		IPEReprocInfo info = ValidRequest();
		c.spoil(info);
		EXPECT_EQ(mClient->Process(&info), 2);
		EXPECT_EQ(log.Lines(kTag), InvalidLines(info));
	}
	// Not even the query was made, so the check comes before any engine call and any buffer
	// lookup.
	EXPECT_TRUE(enginestub::Calls().empty());
	EXPECT_TRUE(hostplatform::LookupCalls().empty());

	// The first accepted request still gets number 0, so the nine refusals used none.
	ASSERT_EQ(mClient->Process(&mInfo), 0);
	EXPECT_EQ(enginestub::ProcessCalls().back().frameNum, 0);
}

TEST_F(IPEReprocClientTest, NullRequestIsRefused)
{
	// There are no fields to print, so a single error line stands in place of the request and
	// CheckParams lines.
	EXPECT_EQ(mClient->Process(nullptr), 2);
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{ Error(kTag, "Process: no request given, refused") }));
	EXPECT_TRUE(enginestub::Calls().empty());
}

TEST_F(IPEReprocClientTest, RefusedOpeningStoresTheKeyAndUsesNoFrameNumber)
{
	// The first key opens session 1; a second key replaces it but the
	// engine refuses the new session.
	ASSERT_EQ(mClient->Process(&mInfo), 0);
	IPEReprocInfo other = mInfo;
	other.srcWidth = 80;
	enginestub::FailNextCreates(1);
	size_t mark = enginestub::Calls().size();
	log.Clear();

	// Status 1 means that no session could be opened. Session 1 was already ended by then, since
	// the release and destroy come before the create, so the client is left without a session.
	EXPECT_EQ(mClient->Process(&other), 1);
	std::vector<LogLine> lines = RequestLines(other);
	lines.push_back(OpenLine());
	lines.push_back(Error(kTag, "Process/96: create postproc handle failed"));
	EXPECT_EQ(log.Lines(kTag), lines);
	EXPECT_EQ(CallWords(mark),
		  (std::vector<std::string>{ "Query", "Release#1", "Destroy#1", "Create(3)#null" }));
	// The one entry is from the first opening; a refused create adds none.
	EXPECT_EQ(adaptstub::HeldHandles().size(), 1u);

	// The refused request's key was stored: a session handed in from
	// outside is kept for it, and replaced for the first key.
	PostprocHandle outside = DirectSession(3);
	// This is session 2, opened by the test. The mark is taken afterwards so that its create does
	// not show among the client's calls.
	mClient->SetPostprocHandle(outside);
	mark = enginestub::Calls().size();
	log.Clear();
	EXPECT_EQ(mClient->Process(&other), 0);
	EXPECT_EQ(CallWords(mark), (std::vector<std::string>{ "Query", "Process#2" }));
	// Number 0 went to the first request and the refused one took none, so this one gets 1.
	EXPECT_EQ(log.Lines(kTag).back(), FrameLine(1));

	mark = enginestub::Calls().size();
	EXPECT_EQ(mClient->Process(&mInfo), 0);
	// A session handed in from outside is released and destroyed on a key change just like one the
	// client opened.
	EXPECT_EQ(CallWords(mark), (std::vector<std::string>{ "Query", "Release#2", "Destroy#2",
							      "Create(3)#3", "Process#3" }));
}

TEST_F(IPEReprocClientTest, RefusedOpeningWithoutSessionLeavesNothingBehind)
{
	enginestub::FailNextCreates(1);
	EXPECT_EQ(mClient->Process(&mInfo), 1);
	EXPECT_EQ(CallWords(), (std::vector<std::string>{ "Query", "Create(3)#null" }));
	EXPECT_TRUE(adaptstub::HeldHandles().empty());
	// The buffers are looked up after the session is opened, so a refused opening never gets that
	// far.
	EXPECT_TRUE(hostplatform::LookupCalls().empty());

	// Same key again: no handle, so a session is opened regardless.
	EXPECT_EQ(mClient->Process(&mInfo), 0);
	// Index 2 skips the query and the refused create of the first attempt.
	EXPECT_EQ(CallWords(2), (std::vector<std::string>{ "Query", "Create(3)#1", "Process#1" }));
	EXPECT_EQ(enginestub::ProcessCalls().back().frameNum, 0);
}

// The loop uses up numbers 0 to 65533, half from each object. The three requests after it then get
// 65534, 0 and 1, so 65535 is never given out. This relies on the numbering starting at 0, so no
// earlier request may have been sent in the same process.
TEST_F(IPEReprocClientTest, FrameNumbersWrapAfter65534AcrossObjects)
{
	auto second = GetResourcePool()->CreateIPEReprocClient();
	{
		// With recording and logging off, the loop's requests leave no entries behind, and the
		// lists checked below hold the last three alone.
		enginestub::SetRecording(false);
		hostplatform::SetLookupRecording(false);
		rptest::SilenceLog();
		for (int n = 0; n < 65534; n++)
			ASSERT_EQ((n % 2 ? second : mClient)->Process(&mInfo), 0) << n;
		enginestub::SetRecording(true);
		hostplatform::SetLookupRecording(true);
	}
	// SilenceLog replaced the fixture's logger, so a new capture is needed to collect lines again.
	// It has to be created after the loop.
	rptest::LogCapture tail;
	ASSERT_EQ(mClient->Process(&mInfo), 0);
	ASSERT_EQ(second->Process(&mInfo), 0);
	ASSERT_EQ(mClient->Process(&mInfo), 0);

	auto requests = enginestub::ProcessCalls();
	ASSERT_EQ(requests.size(), 3u);
	EXPECT_EQ(requests[0].frameNum, 65534);
	EXPECT_EQ(requests[1].frameNum, 0);
	EXPECT_EQ(requests[2].frameNum, 1);
	EXPECT_EQ(tail.Count(FrameLine(65534).message), 1u);
	EXPECT_EQ(tail.Count(FrameLine(0).message), 1u);
}

TEST_F(IPEReprocClientTest, StopKeepsTheSessionOpen)
{
	ASSERT_EQ(mClient->Init(0, "reproc"), 0);
	ASSERT_EQ(mClient->Process(&mInfo), 0);
	log.Clear();
	EXPECT_EQ(mClient->Stop(), 0);
	EXPECT_EQ(log.Lines(kTag), (std::vector<LogLine>{ Debug(kTag, "enter Stop") }));

	size_t mark = enginestub::Calls().size();
	ASSERT_EQ(mClient->Process(&mInfo), 0);
	// If Stop had ended the session, a create would appear between these two calls.
	EXPECT_EQ(CallWords(mark), (std::vector<std::string>{ "Query", "Process#1" }));
}

TEST_F(IPEReprocClientTest, BareInstanceSharesTheSessionAndLeavesItOpen)
{
	// A plain pointer that the caller owns, unlike the pool's shared one; the test deletes it
	// below.
	IPEReprocClient* bare = GetIPEReprocClientInstance();
	ASSERT_NE(bare, nullptr);
	// The log was last cleared before SetUp created its client, so this covers that creation too:
	// neither way of making a client logs a line.
	EXPECT_TRUE(log.Lines().empty());
	EXPECT_EQ(bare->Init(3, "bare"), 0);
	EXPECT_EQ(bare->Process(&mInfo), 0);
	delete bare;
	mClient.reset();
	// Two request lines, the opening line and the frame line. Init, the delete and the reset
	// therefore add nothing under this tag.
	EXPECT_EQ(log.Lines(kTag).size(), 4u);

	// Both earlier clients are gone by now, yet the new one goes on with session 1: the session
	// belongs to the process and not to an object.
	auto client = GetResourcePool()->CreateIPEReprocClient();
	size_t mark = enginestub::Calls().size();
	EXPECT_EQ(client->Process(&mInfo), 0);
	EXPECT_EQ(CallWords(mark), (std::vector<std::string>{ "Query", "Process#1" }));
}

} // namespace
