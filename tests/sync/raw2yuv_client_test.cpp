// The Bayer to YUV client: its format tables, its 28-byte private block,
// the request bytes, a session per call, and a request view that reads
// nothing past byte 715.
#include "SyncTestSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <memory>

#include "resourcepool/Raw2yuvClientController.h"
#include "resourcepool/ResourcePool.h"

using namespace synctest;
using rptest::Format;

namespace {

// Tests a client that sends each non-null request in a session of its own, without validating
// sizes or addresses first. The request lies against an inaccessible page and is filled with a
// marker pattern, so reading past its end faults and copying stray bytes shows up in the
// comparisons. Process logs the request, opens a session, looks up the buffers, submits and ends
// the session; the tests follow that order through the stubs. They also pin down the format
// translation, the private block and the calls that do nothing.
constexpr const char* kTag = "bayer2yuv";

// A request record that ends exactly at a page with no access, so that a
// read one byte past the view faults at once.
class GuardedRequest
{
public:
	// Maps two adjacent pages and takes all access away from the second. If the mapping fails,
	// mBase stays null and Get returns null, which the fixture turns into a test failure.
	GuardedRequest()
	{
		mPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
		void* map = mmap(nullptr, 2 * mPage, PROT_READ | PROT_WRITE,
				 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		mBase = map == MAP_FAILED ? nullptr : static_cast<uint8_t*>(map);
		if (mBase)
			mprotect(mBase + mPage, mPage, PROT_NONE);
	}
	// Unmaps both pages together, so the pointer given out by Get is valid only while this object
	// lives.
	~GuardedRequest()
	{
		if (mBase)
			munmap(mBase, 2 * mPage);
	}

	// Places the record so that its last byte is the last accessible one. The address is correctly
	// aligned because a type's size is a multiple of its alignment and the page boundary is
	// aligned more strictly. Reads before the record are not caught, since they land in the same
	// accessible page.
	Raw2yuvInfo* Get()
	{
		return mBase ? reinterpret_cast<Raw2yuvInfo*>(mBase + mPage - sizeof(Raw2yuvInfo))
			     : nullptr;
	}

private:
	size_t mPage = 0;
	uint8_t* mBase = nullptr;
};

class Raw2yuvClientTest : public SyncClientTest
{
protected:
	void SetUp() override
	{
		SyncClientTest::SetUp();
		mClient = GetResourcePool()->CreateRaw2yuvClient();
		ASSERT_NE(mClient, nullptr);
		mInfo = mRequest.Get();
		ASSERT_NE(mInfo, nullptr);
		// The caller's own bytes between the fields: a pattern the client
		// must neither copy nor need.
		std::memset(mInfo, 0x5a, sizeof(*mInfo));
		// The low byte, 0x21, is what the expected request carries as sourceTag.
		mInfo->passThroughMode = 0x4321;
		// The order is width, height, stride, format and address: a 64 by 48 image with stride 80
		// and format 1.
		mInfo->raw = { 64, 48, 80, 1, mSrc };
		mInfo->yuv = { 32, 24, 32, 32, mDst };
		mInfo->metabuffer = mMeta;
		mInfo->isBpsOnly = 1;
		mInfo->passThroughFlag = 2;
		FillPassThrough(mInfo->passThroughBlock);
		mInfo->isCustomBpsProfileId = 1;
		mInfo->customBpsProfileId = 77;
		mInfo->privateFlag = 4;
		mInfo->privateParam0 = -8;
		mInfo->yuvParam = 0x55;
		mInfo->tailFlag = 6;
		FillTailBlock(mInfo->tailBlock);
		mInfo->privateParam1 = 1234;
		// Creating the client logs a constructor line, which would otherwise lead the log in every
		// test.
		log.Clear();
	}

	// Builds the four lines of a successful call from the current contents of mInfo, so it must be
	// called before a test changes the request again. The bpp type is passed in because the client
	// derives it from the raw format. That last line follows the opening of the session; the three
	// before it precede it.
	std::vector<LogLine> RequestLines(int bppType)
	{
		const Raw2yuvInfo& i = *mInfo;
		return {
			Info(kTag, Format("process/71: enter process RAW, width=%d, stride=%d, "
					  "height=%d, "
					  "format=%d, imgaddr=%p, metabuffer=%p",
					  i.raw.width, i.raw.stride, i.raw.height, i.raw.format,
					  i.raw.imgaddr, i.metabuffer)),
			Info(kTag, Format("process/73: enter process YUV, width=%d, stride=%d, "
					  "height=%d, "
					  "format=%d, imgaddr=%p, metabuffer=%p",
					  i.yuv.width, i.yuv.stride, i.yuv.height, i.yuv.format,
					  i.yuv.imgaddr, i.metabuffer)),
			Info(kTag, Format("process/75: isBpsOnly=%d, isCustomBpsProfileId=%d, "
					  "customBpsProfileId=%d",
					  i.isBpsOnly, i.isCustomBpsProfileId, i.customBpsProfileId)),
			Info(kTag, Format("privateData.givenRawBppType:%d", bppType)),
		};
	}

	GuardedRequest mRequest;
	std::shared_ptr<Raw2yuvClientController> mClient;
	Raw2yuvInfo* mInfo = nullptr;
};

// Follows one request through log, session, request record, private block and lookups. The raw
// format 1 gives source format 32 and bpp type 12, and the YUV format 32 gives destination format
// 54.
TEST_F(Raw2yuvClientTest, OneCallIsOneSessionWithTheRequestAsWritten)
{
	EXPECT_EQ(mClient->process(mInfo), 0);

	EXPECT_EQ(log.Lines(kTag), RequestLines(12));
	EXPECT_EQ(CallWords(),
		  (std::vector<std::string>{ "Create(1)#1", "Process#1", "Release#1", "Destroy#1" }));
	EXPECT_TRUE(adaptstub::HeldHandles().empty());

	const PostprocSessionParams session = SessionRecord(1, { 32, 64, 48 }, { 54, 32, 24 }, mMeta);
	ASSERT_EQ(enginestub::Sessions().size(), 1u);
	EXPECT_EQ(BytesOf(enginestub::Sessions()[0].params), BytesOf(session));

	auto requests = enginestub::ProcessCalls();
	ASSERT_EQ(requests.size(), 1u);
	const enginestub::ProcessCall& request = requests[0];
	PostprocProcessParams expected;
	expected.requestValid = 1;
	expected.auxFlag = 2;
	uint8_t block[24];
	FillPassThrough(block);
	std::memcpy(expected.auxBlock, block, 16);
	std::memcpy(expected.auxPair, block + 16, 8);
	expected.sourceTag = 0x21;
	expected.pCameraMetadata = mMeta;
	expected.yuvParam = 0x55;
	// Unlike the other two kinds of request tested here, this one passes the caller's tail fields
	// and yuvParam on to the engine.
	expected.tailFlag = 6;
	FillTailBlock(expected.tailBlock);
	EXPECT_EQ(ComparableBytes(request), ComparableBytes(expected));
	EXPECT_FALSE(request.hasCb);

	// Gaps zero, fields from the request.
	const uint8_t privateBlock[28] = {
		1, 0, 0, 0, 12, 0, 0,    0,    1,    0,    0,    0,    77, 0,
		0, 0, 4, 0, 0,  0, 0xf8, 0xff, 0xff, 0xff, 0xd2, 0x04, 0,  0,
	};
	EXPECT_EQ(request.privateBlock, std::vector<uint8_t>(privateBlock, privateBlock + 28));

	ASSERT_EQ(request.inputs.size(), 1u);
	ASSERT_EQ(request.outputs.size(), 1u);
	// The three-argument lookup wrote the handle and its two words.
	EXPECT_TRUE(SameEntry(request.inputs[0], Entry(32, 64, 48, mSrcHandle, sizeof(mSrc), 64)));
	EXPECT_TRUE(SameEntry(request.outputs[0], Entry(54, 32, 24, mDstHandle)));

	auto lookups = hostplatform::LookupCalls();
	// The source uses the lookup with parameters and the destination the plain one, so a swap of
	// the two would fail here.
	ASSERT_EQ(lookups.size(), 2u);
	EXPECT_EQ(lookups[0].addr, static_cast<void*>(mSrc));
	EXPECT_EQ(lookups[0].name, "Raw2yuv");
	EXPECT_TRUE(lookups[0].withParams);
	EXPECT_EQ(lookups[1].addr, static_cast<void*>(mDst));
	EXPECT_EQ(lookups[1].name, "Unknow");
	EXPECT_FALSE(lookups[1].withParams);
}

// One row of the translation table: the raw and YUV formats given in the request, then the source
// format, bpp type and destination format expected from them.
struct FormatCase {
	int32_t rawFormat;
	int32_t yuvFormat;
	int32_t srcFormat;
	int32_t bppType;
	int32_t dstFormat;
};

TEST_F(Raw2yuvClientTest, FormatTables)
{
	// In these rows raw formats 1, 2 and 33 give bpp types 12, 14 and 16, and the others give 0.
	// Raw 30 maps to 38, while values without an entry of their own, such as 3 or -1, fall back to
	// 37. A YUV format of 32 gives 54; the other values tried give 265.
	const FormatCase cases[] = {
		{ 0, 32, 32, 0, 54 },   { 1, 32, 32, 12, 54 },   { 2, 0, 32, 14, 265 },
		{ 30, 33, 38, 0, 265 }, { 33, 31, 32, 16, 265 }, { 29, -1, 37, 0, 265 },
		{ 31, 32, 37, 0, 54 },  { -1, 0x20, 37, 0, 54 }, { 3, 54, 37, 0, 265 },
	};
	for (const FormatCase& c : cases) {
		SCOPED_TRACE(Format("raw %d yuv %d", c.rawFormat, c.yuvFormat));
		// Without this reset the sessions of earlier rows would pile up, and the checks on one
		// session and on request 0 would look at the wrong row.
		enginestub::Reset();
		log.Clear();
		mInfo->raw.format = c.rawFormat;
		mInfo->yuv.format = c.yuvFormat;
		ASSERT_EQ(mClient->process(mInfo), 0);

		auto sessions = enginestub::Sessions();
		ASSERT_EQ(sessions.size(), 1u);
		const PostprocSessionParams& session = sessions[0].params;
		EXPECT_EQ(session.srcFormat, c.srcFormat);
		EXPECT_EQ(session.dstFormat, c.dstFormat);
		auto request = enginestub::ProcessCalls().at(0);
		// The translated formats must agree between the session and the buffers submitted to it.
		EXPECT_EQ(request.inputs.at(0).format, c.srcFormat);
		EXPECT_EQ(request.outputs.at(0).format, c.dstFormat);
		int32_t bpp;
		// The bpp type sits at byte 4 of the private block. It is copied out because the block is
		// a plain byte vector, not a typed structure.
		std::memcpy(&bpp, request.privateBlock.data() + 4, sizeof(bpp));
		EXPECT_EQ(bpp, c.bppType);
		EXPECT_TRUE(log.Contains(ANDROID_LOG_INFO, kTag,
					 Format("privateData.givenRawBppType:%d", c.bppType)));
	}
}

TEST_F(Raw2yuvClientTest, CallsAreIndependentSessions)
{
	EXPECT_EQ(mClient->process(mInfo), 0);
	mInfo->raw.width = 100;
	EXPECT_EQ(mClient->process(mInfo), 0);
	EXPECT_EQ(CallWords(),
		  (std::vector<std::string>{ "Create(1)#1", "Process#1", "Release#1", "Destroy#1",
					     "Create(1)#2", "Process#2", "Release#2", "Destroy#2" }));
	EXPECT_EQ(enginestub::Sessions()[1].params.srcWidth, 100);
	// The second call is still frame 0, so this client does not number its requests.
	EXPECT_EQ(enginestub::ProcessCalls()[1].frameNum, 0);
}

TEST_F(Raw2yuvClientTest, RefusedSessionReturnsOneAndSubmitsNothing)
{
	enginestub::FailNextCreates(1);
	EXPECT_EQ(mClient->process(mInfo), 1);
	std::vector<LogLine> lines = RequestLines(12);
	// The bpp line is logged once the session is open, so a failed open has the error in its
	// place, after the same three entry lines.
	lines.back() = Error(kTag, "process/80: create postproc handle failed");
	EXPECT_EQ(log.Lines(kTag), lines);
	EXPECT_EQ(CallWords(), (std::vector<std::string>{ "Create(1)#null" }));
	EXPECT_TRUE(hostplatform::LookupCalls().empty());
}

// Zero sizes, a height of -1, null images and null metadata all reach the engine and still return
// 0. Callers of this client cannot count on the refusals that the other clients give for such
// values.
TEST_F(Raw2yuvClientTest, MissingAddressesAndEmptySizesGoToTheEngine)
{
	mInfo->raw = { 0, -1, 0, 1, nullptr };
	mInfo->yuv = { 0, 0, 0, 32, nullptr };
	mInfo->metabuffer = nullptr;
	EXPECT_EQ(mClient->process(mInfo), 0);
	EXPECT_EQ(CallWords(),
		  (std::vector<std::string>{ "Create(1)#1", "Process#1", "Release#1", "Destroy#1" }));
	auto request = enginestub::ProcessCalls().at(0);
	EXPECT_TRUE(SameEntry(request.inputs.at(0), Entry(32, 0, -1, nullptr)));
	EXPECT_TRUE(SameEntry(request.outputs.at(0), Entry(54, 0, 0, nullptr)));
	EXPECT_EQ(request.pCameraMetadata, nullptr);
}

TEST_F(Raw2yuvClientTest, NullRequestIsRefused)
{
	EXPECT_EQ(mClient->process(nullptr), 2);
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{ Error(kTag, "process: no request given, refused") }));
	EXPECT_TRUE(enginestub::Calls().empty());
}

TEST_F(Raw2yuvClientTest, ReservedSlotsInitAndDeinitReturnZeroAndDoNothing)
{
	Raw2yuvClientController& c = *mClient;
	// A table of member pointers lets one loop call each operation on the same object; a virtual
	// function called this way is still dispatched through the object.
	int (Raw2yuvClientController::*const operations[])() = {
		&Raw2yuvClientController::Init,       &Raw2yuvClientController::Deinit,
		&Raw2yuvClientController::Reserved5,  &Raw2yuvClientController::Reserved6,
		&Raw2yuvClientController::Reserved7,  &Raw2yuvClientController::Reserved8,
		&Raw2yuvClientController::Reserved9,  &Raw2yuvClientController::Reserved10,
		&Raw2yuvClientController::Reserved11, &Raw2yuvClientController::Reserved12,
		&Raw2yuvClientController::Reserved13, &Raw2yuvClientController::Reserved14,
		&Raw2yuvClientController::Reserved15,
	};
	for (auto operation : operations)
		EXPECT_EQ((c.*operation)(), 0);
	// Reads the log for all tags, not just this client's.
	EXPECT_TRUE(log.Lines().empty());
	EXPECT_TRUE(enginestub::Calls().empty());
}

TEST_F(Raw2yuvClientTest, ConstructionAndDestructionAreLogged)
{
	auto client = GetResourcePool()->CreateRaw2yuvClient();
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{ Info(kTag, "Raw2yuvClientController ctor") }));
	log.Clear();
	// This drops the last reference, so the destructor runs here. The fixture's own client stays
	// alive and adds no line.
	client.reset();
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{ Info(kTag, "Raw2yuvClientController dtor") }));
}

} // namespace
