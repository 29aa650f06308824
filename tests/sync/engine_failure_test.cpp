// The engine's own result of a synchronous request: a failure in its status
// half is status 3 for the caller with one error line naming the engine's
// status, and each client keeps or ends its session exactly as after a
// success.
#include "SyncTestSupport.h"

#include <cstdio>
#include <memory>
#include <ostream>
#include <tuple>

#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/IPEReprocMultipleInstanceClient.h"
#include "resourcepool/MLAWBClient.h"
#include "resourcepool/Raw2yuvClientController.h"
#include "resourcepool/ResourcePool.h"

using namespace synctest;

namespace {

// One synchronous client kind: its tag (which also picks the client that
// Send uses), the function its line names, and the engine calls of a first
// request on a fresh process and of a second one right after it.
struct SyncKind {
	const char* name;
	const char* tag;
	const char* function;
	std::vector<std::string> firstRequestCalls;
	std::vector<std::string> secondRequestCalls;
};

// Engine results and what the caller sees: the low half is the engine's
// value and never a failure.
struct ResultCase {
	PostprocResult result;
	int status;
	unsigned engineStatus;
};

const ResultCase kResults[] = {
	{ 0x0000000000000000ull, 0, 0 },           { 0x00000000FFFFFFFFull, 0, 0 },
	{ 0x0000000100000000ull, 3, 1 },           { 0x0000000400000007ull, 3, 4 },
	{ 0xFFFFFFFF00000000ull, 3, 0xFFFFFFFFu },
};

// Failure messages name the case, not the records' bytes.
void PrintTo(const SyncKind& kind, std::ostream* out)
{
	*out << kind.name;
}

void PrintTo(const ResultCase& c, std::ostream* out)
{
	*out << "result 0x" << std::hex << c.result << std::dec;
}

class EngineFailureTest : public SyncClientTest
{
protected:
	// Sends one valid request of `kind` and returns the client's status.
	int Send(const std::string& kind)
	{
		if (kind == "ipereproc" || kind == "IPEReprocMultipleInstance") {
			IPEReprocInfo info = ImageRequest<IPEReprocInfo>(64, 48, 32, 24);
			if (kind == "ipereproc")
				return mIpe->Process(&info);
			return mIpeMulti->Process(&info);
		}
		if (kind == "mlawbClient") {
			MLAWBInfo info = ImageRequest<MLAWBInfo>(64, 48, 32, 24);
			return mMlawb->Process(&info);
		}
		Raw2yuvInfo info;
		std::memset(&info, 0, sizeof(info));
		info.raw = Raw2yuvImage{ 64, 48, 80, 0, mSrc };
		info.yuv = Raw2yuvImage{ 32, 24, 32, 0, mDst };
		info.metabuffer = mMeta;
		return mRaw2yuv->process(&info);
	}

	void SetUp() override
	{
		SyncClientTest::SetUp();
		ResourcePool* pool = GetResourcePool();
		mIpe = pool->CreateIPEReprocClient();
		mIpeMulti = pool->CreateIPEReprocMultipleInstanceClient();
		mMlawb = pool->CreateMLAWBClient();
		mRaw2yuv = pool->CreateRaw2yuvClient();
		ASSERT_TRUE(mIpe && mIpeMulti && mMlawb && mRaw2yuv);
	}

	std::vector<std::string> ErrorLines(const std::string& tag) const
	{
		std::vector<std::string> errors;
		for (const LogLine& line : log.Lines(tag))
			if (line.priority == ANDROID_LOG_ERROR)
				errors.push_back(line.message);
		return errors;
	}

	std::shared_ptr<IPEReprocClient> mIpe;
	std::shared_ptr<IPEReprocMultipleInstanceClient> mIpeMulti;
	std::shared_ptr<MLAWBClient> mMlawb;
	std::shared_ptr<Raw2yuvClientController> mRaw2yuv;
};

const SyncKind kKinds[] = {
	// The shared session stays open after a failure as after a success, and
	// the next request with the same key uses it.
	{ "IPEReprocClient",
	  "ipereproc",
	  "Process",
	  { "Query", "Create(3)#1", "Process#1" },
	  { "Query", "Process#1" } },
	{ "IPEReprocMultipleInstanceClient",
	  "IPEReprocMultipleInstance",
	  "Process",
	  { "Create(3)#1", "Process#1", "Release#1", "Destroy#1" },
	  { "Create(3)#2", "Process#2", "Release#2", "Destroy#2" } },
	{ "MLAWBClient",
	  "mlawbClient",
	  "Process",
	  { "Create(9)#1", "Process#1", "Release#1", "Destroy#1" },
	  { "Create(9)#2", "Process#2", "Release#2", "Destroy#2" } },
	{ "Raw2yuvClientController",
	  "bayer2yuv",
	  "process",
	  { "Create(1)#1", "Process#1", "Release#1", "Destroy#1" },
	  { "Create(1)#2", "Process#2", "Release#2", "Destroy#2" } },
};

// Each pair in a process of its own: the IPE reprocess session is the
// process's.
class EngineResultTest : public EngineFailureTest,
			 public ::testing::WithParamInterface<std::tuple<SyncKind, ResultCase>>
{
};

TEST_P(EngineResultTest, TheStatusHalfDecidesTheResultAndTheLineNamesIt)
{
	const SyncKind& kind = std::get<0>(GetParam());
	const ResultCase& c = std::get<1>(GetParam());
	enginestub::SetProcessResult(c.result);

	EXPECT_EQ(Send(kind.tag), c.status);
	std::vector<std::string> expected;
	if (c.status != 0)
		expected.push_back(std::string(kind.function) +
				   ": the engine failed the request (engine status " +
				   std::to_string(c.engineStatus) + ")");
	EXPECT_EQ(ErrorLines(kind.tag), expected);
	EXPECT_EQ(CallWords(), kind.firstRequestCalls);

	// Kept or ended as after a success: the next request, which the engine
	// does, goes on from there.
	size_t before = enginestub::Calls().size();
	enginestub::SetProcessResult(0);
	log.Clear();
	EXPECT_EQ(Send(kind.tag), 0);
	EXPECT_EQ(ErrorLines(kind.tag), std::vector<std::string>{});
	EXPECT_EQ(CallWords(before), kind.secondRequestCalls);
}

std::string CaseName(const ::testing::TestParamInfo<EngineResultTest::ParamType>& info)
{
	char result[32];
	std::snprintf(result, sizeof(result), "%016llx",
		      static_cast<unsigned long long>(std::get<1>(info.param).result));
	return std::string(std::get<0>(info.param).name) + "_result_" + result;
}

INSTANTIATE_TEST_SUITE_P(Kinds, EngineResultTest,
			 ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kResults)),
			 CaseName);

// The ML AWB client's closing line still follows its session's end.
TEST_F(EngineFailureTest, MLAWBStillSaysOutAfterAFailure)
{
	enginestub::SetProcessResult(PostprocResult{ 2 } << 32);
	EXPECT_EQ(Send("mlawbClient"), 3);
	std::vector<LogLine> lines = log.Lines("mlawbClient");
	ASSERT_GE(lines.size(), 2u);
	EXPECT_EQ(lines[lines.size() - 2],
		  Error("mlawbClient", "Process: the engine failed the request (engine status 2)"));
	EXPECT_EQ(lines.back(), Info("mlawbClient", "Process out"));
}

} // namespace
