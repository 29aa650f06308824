// The IPE reprocess multi-instance client: a session per request, no
// query, no numbering, no tail fields.
#include "SyncTestSupport.h"

#include <functional>
#include <memory>

#include "resourcepool/IPEReprocMultipleInstanceClient.h"
#include "resourcepool/ResourcePool.h"

using namespace synctest;
using rptest::Format;

namespace {

// Tests a client that opens a fresh engine session for each request it accepts and has ended it by
// the time Process returns. The fixture gets the client from the pool and fills one valid request,
// which the tests send as it stands or spoil one field at a time. They then read back what the
// engine and lookup stubs recorded, along with the log lines under kTag, so the order of calls
// counts as much as the result. Process is expected to return 0 on success, 1 when no session
// could be opened and 2 for a refused request.
constexpr const char* kTag = "IPEReprocMultipleInstance";

class IPEReprocMultiTest : public SyncClientTest
{
protected:
	void SetUp() override
	{
		SyncClientTest::SetUp();
		mClient = GetResourcePool()->CreateIPEReprocMultipleInstanceClient();
		ASSERT_NE(mClient, nullptr);
		std::memset(&mInfo, 0, sizeof(mInfo));
		mInfo.srcAddr = mSrc;
		mInfo.srcWidth = 40;
		mInfo.srcHeight = 30;
		mInfo.srcStride = 48;
		mInfo.srcFormat = 0x21;
		mInfo.srcBitType = 8;
		mInfo.dstAddr = mDst;
		mInfo.dstWidth = 20;
		mInfo.dstHeight = 10;
		mInfo.dstStride = 24;
		mInfo.dstFormat = 0x20;
		mInfo.dstBitType = 10;
		// Just the low byte is expected to reach the engine: 0x7702 arrives as sourceTag 0x02.
		mInfo.passThroughMode = 0x7702;
		mInfo.pCameraMetadata = mMeta;
		mInfo.param0 = 11;
		mInfo.passThroughFlag = 9;
		FillPassThrough(mInfo.passThroughBlock);
		mInfo.param1 = 12;
		mInfo.param2 = -13;
		// The tail fields get real values so that copying them by mistake would show up against an
		// expected record that never sets them.
		mInfo.tailFlag = 1;
		FillTailBlock(mInfo.tailBlock);
	}

	// Builds the two lines that Process logs before it validates the request, which is why refused
	// and failed requests expect them as well. The values come from the request passed in, so a
	// spoiled copy must be logged with its zero, negative or null value. A null request logs
	// neither line.
	std::vector<LogLine> RequestLines(const IPEReprocInfo& info)
	{
		return {
			Info(kTag, Format("Process/42: srcWidth=%d, srcHeight=%d, srcStride=%d, "
					  "srcAddr=%p, "
					  "srcFormat=0x%x, dstBitType=%d",
					  info.srcWidth, info.srcHeight, info.srcStride,
					  info.srcAddr, info.srcFormat, info.srcBitType)),
			Info(kTag, Format("Process/44: dstWidth=%d, dstHeight=%d, dstStride=%d, "
					  "dstAddr=%p, "
					  "dstFormat=0x%x, dstBitType=%d, pCameraMetadata=%p",
					  info.dstWidth, info.dstHeight, info.dstStride, info.dstAddr,
					  info.dstFormat, info.dstBitType, info.pCameraMetadata)),
		};
	}

	std::shared_ptr<IPEReprocMultipleInstanceClient> mClient;
	IPEReprocInfo mInfo;
};

TEST_F(IPEReprocMultiTest, EveryRequestOpensAndEndsItsOwnSession)
{
	EXPECT_EQ(mClient->Process(&mInfo), 0);
	EXPECT_EQ(mClient->Process(&mInfo), 0);

	EXPECT_EQ(CallWords(),
		  (std::vector<std::string>{ "Create(3)#1", "Process#1", "Release#1", "Destroy#1",
					     "Create(3)#2", "Process#2", "Release#2", "Destroy#2" }));
	EXPECT_TRUE(adaptstub::HeldHandles().empty());
	std::vector<LogLine> lines = RequestLines(mInfo);
	std::vector<LogLine> twice = lines;
	twice.insert(twice.end(), lines.begin(), lines.end());
	// Both requests must log the same pair of lines and nothing else under this tag, so an added
	// per-request number would fail here.
	EXPECT_EQ(log.Lines(kTag), twice);

	// Formats are translated on the way to the engine: the source's 0x21 becomes 265 and the
	// destination's 0x20 becomes 54. Width and height pass through unchanged.
	const PostprocSessionParams session = SessionRecord(3, { 265, 40, 30 }, { 54, 20, 10 }, mMeta);
	for (const enginestub::Session& s : enginestub::Sessions())
		EXPECT_EQ(BytesOf(s.params), BytesOf(session));

	// Unnumbered, and the caller's tail fields stay behind.
	PostprocProcessParams expected;
	expected.requestValid = 1;
	expected.auxFlag = 9;
	uint8_t block[24];
	FillPassThrough(block);
	// The 24 pass-through bytes are split in two: bytes 0 to 15 land in auxBlock and bytes 16 to
	// 23 in auxPair.
	std::memcpy(expected.auxBlock, block, 16);
	std::memcpy(expected.auxPair, block + 16, 8);
	expected.sourceTag = 0x02;
	expected.pCameraMetadata = mMeta;
	// The private block holds param0, param1 and param2 in that order.
	IpeReprocPrivate privateBlock = { 11, 12, -13 };
	for (const enginestub::ProcessCall& request : enginestub::ProcessCalls()) {
		EXPECT_EQ(ComparableBytes(request), ComparableBytes(expected));
		EXPECT_EQ(request.privateBlock, BytesOf(privateBlock));
		// The size checks are fatal because the lines after them index element 0.
		ASSERT_EQ(request.inputs.size(), 1u);
		ASSERT_EQ(request.outputs.size(), 1u);
		EXPECT_TRUE(SameEntry(request.inputs[0], Entry(265, 40, 30, mSrcHandle)));
		EXPECT_TRUE(SameEntry(request.outputs[0], Entry(54, 20, 10, mDstHandle)));
	}

	auto lookups = hostplatform::LookupCalls();
	// Two requests make two lookups each, source before destination. Names and addresses are
	// examined for the first pair.
	ASSERT_EQ(lookups.size(), 4u);
	EXPECT_EQ(lookups[0].name, "IPEReproc");
	EXPECT_EQ(lookups[0].addr, static_cast<void*>(mSrc));
	EXPECT_EQ(lookups[1].name, "Unknow");
	EXPECT_EQ(lookups[1].addr, static_cast<void*>(mDst));
	EXPECT_FALSE(lookups[0].withParams || lookups[1].withParams);
}

// Each spoiler breaks one field in a fresh copy of the valid request, so a refusal can be traced
// to that field alone. Zero and negative sizes are both covered, as are null addresses and null
// metadata.
TEST_F(IPEReprocMultiTest, InvalidRequestsMakeNoEngineCall)
{
	const std::function<void(IPEReprocInfo&)> spoilers[] = {
		[](IPEReprocInfo& i) { i.srcWidth = 0; },
		[](IPEReprocInfo& i) { i.srcHeight = 0; },
		[](IPEReprocInfo& i) { i.srcStride = -1; },
		[](IPEReprocInfo& i) { i.dstWidth = -7; },
		[](IPEReprocInfo& i) { i.dstHeight = 0; },
		[](IPEReprocInfo& i) { i.dstStride = 0; },
		[](IPEReprocInfo& i) { i.srcAddr = nullptr; },
		[](IPEReprocInfo& i) { i.dstAddr = nullptr; },
		[](IPEReprocInfo& i) { i.pCameraMetadata = nullptr; },
	};
	for (const auto& spoil : spoilers) {
		log.Clear();
		IPEReprocInfo info = mInfo;
		spoil(info);
		EXPECT_EQ(mClient->Process(&info), 2);
		std::vector<LogLine> lines = RequestLines(info);
		// Both geometry lines are expected whichever field is bad. With srcWidth at 0, for
		// example, the destination line still appears although its values are fine.
		lines.push_back(Error(
			kTag, Format("CheckParams/158: srcWidth=%d, srcHeight=%d, srcStride=%d, "
				     "srcAddr=%p",
				     info.srcWidth, info.srcHeight, info.srcStride, info.srcAddr)));
		lines.push_back(Error(
			kTag, Format("CheckParams/160: dstWidth=%d, dstHeight=%d, dstStride=%d, "
				     "dstAddr=%p, pCameraMetadata=%p",
				     info.dstWidth, info.dstHeight, info.dstStride, info.dstAddr,
				     info.pCameraMetadata)));
		lines.push_back(Error(kTag, "Process/47: info param invalid"));
		EXPECT_EQ(log.Lines(kTag), lines);
	}
	// Checked once after the loop, so it covers every refused request: validation comes before
	// both the session and the buffer lookups.
	EXPECT_TRUE(enginestub::Calls().empty());
	EXPECT_TRUE(hostplatform::LookupCalls().empty());
}

TEST_F(IPEReprocMultiTest, RefusedOpeningReturnsOneAndCallsNothingElse)
{
	enginestub::FailNextCreates(1);
	EXPECT_EQ(mClient->Process(&mInfo), 1);
	std::vector<LogLine> lines = RequestLines(mInfo);
	lines.push_back(Error(kTag, "Process/59: create postproc handle failed"));
	EXPECT_EQ(log.Lines(kTag), lines);
	EXPECT_EQ(CallWords(), (std::vector<std::string>{ "Create(3)#null" }));
	// The session is opened before the buffers are looked up, so a failed create must leave no
	// lookup behind.
	EXPECT_TRUE(hostplatform::LookupCalls().empty());
}

TEST_F(IPEReprocMultiTest, NullRequestStopAndSetterTouchNoEngine)
{
	EXPECT_EQ(mClient->Process(nullptr), 2);
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{ Error(kTag, "Process: no request given, refused") }));

	log.Clear();
	// The test's own create takes number 1, so the session that the later request opens is number
	// 2. The client must neither use nor end number 1.
	PostprocHandle outside = DirectSession(3);
	mClient->SetPostprocHandle(outside);
	EXPECT_EQ(mClient->Init(0, "multi"), 0);
	EXPECT_EQ(mClient->Stop(), 0);
	// Stop is the one call of the three that logs; SetPostprocHandle and Init must stay silent
	// under this tag.
	EXPECT_EQ(log.Lines(kTag), (std::vector<LogLine>{ Debug(kTag, "enter Stop") }));
	// The handed-in handle is ignored: the request opens its own session.
	EXPECT_EQ(mClient->Process(&mInfo), 0);
	EXPECT_EQ(CallWords(), (std::vector<std::string>{ "Create(3)#1", "Create(3)#2", "Process#2",
							  "Release#2", "Destroy#2" }));
}

TEST_F(IPEReprocMultiTest, BareInstanceWorksAndIsDeletedByTheCaller)
{
	// This accessor returns a raw pointer that the caller owns, unlike the pool's factory, which
	// returns a shared_ptr.
	IPEReprocMultipleInstanceClient* bare = GetIPEReprocMultipleInstanceClientInstance();
	ASSERT_NE(bare, nullptr);
	EXPECT_EQ(bare->Process(&mInfo), 0);
	delete bare;
	// Read after the delete, so it also shows that the destructor makes no engine call: the
	// session had already ended inside Process.
	EXPECT_EQ(CallWords(),
		  (std::vector<std::string>{ "Create(3)#1", "Process#1", "Release#1", "Destroy#1" }));
}

} // namespace
