// The engine's own result of an asynchronous submission: a failure is one
// error line in the client's tag, and nothing else changes. Process still
// returns 0 and the request stays in flight until the engine completes it,
// as the engine completes every request it is given.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "AsyncDrivers.h"
#include "LogCapture.h"
#include "PostprocRecords.h"
#include "enginestub/EngineStub.h"

using asynctest::Kind;

namespace {

struct KindLines {
	Kind kind;
	const char* tag;
	// The start of the line, up to the engine frame number.
	const char* failedFrame;
	// The engine frame number of the first request: RAW unpack numbers its
	// requests itself, from 0; the others send the caller's number.
	int firstEngineFrame;
};

const KindLines kKinds[] = {
	{ Kind::RawUnpack, "rawunpack", "Process: the engine failed frame ", 0 },
	{ Kind::Raw2Jpeg, "raw2jpeg", "Process: the engine failed frame ", 40 },
	{ Kind::IFE, "IFEClient", "process: the engine failed frame ", 40 },
	{ Kind::IPEStreaming, "ipestreaming", "Process: the engine failed frame ", 40 },
};

// Failure messages name the kind, not the record's bytes.
void PrintTo(const KindLines& kind, std::ostream* out)
{
	*out << asynctest::KindName(kind.kind);
}

class AsyncEngineFailureTest : public ::testing::TestWithParam<KindLines>
{
protected:
	void SetUp() override
	{
		enginestub::Reset();
		enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	}

	std::vector<std::string> ErrorLines() const
	{
		std::vector<std::string> errors;
		for (const rptest::LogLine& line : log.Lines(GetParam().tag))
			if (line.priority == ANDROID_LOG_ERROR)
				errors.push_back(line.message);
		return errors;
	}

	rptest::LogCapture log;
};

TEST_P(AsyncEngineFailureTest, AFailedSubmissionIsLoggedAndStillCompletesOnce)
{
	auto driver = asynctest::MakeDriver(GetParam().kind);
	driver->Init();
	std::vector<int> completed;
	auto done = [&completed](int frame, int) { completed.push_back(frame); };
	std::weak_ptr<void> request;

	enginestub::SetProcessResult((PostprocResult{ 5 } << 32) | 17u);
	ASSERT_EQ(driver->Submit(40, 0, done, &request), 0);
	EXPECT_EQ(ErrorLines(), std::vector<std::string>{ std::string(GetParam().failedFrame) +
							  std::to_string(GetParam().firstEngineFrame) +
							  " (engine status 5)" });
	// Kept for the engine's completion, which reaches the caller as ever.
	EXPECT_FALSE(request.expired());
	EXPECT_TRUE(completed.empty());
	enginestub::RunPendingCompletions();
	EXPECT_EQ(completed, std::vector<int>{ 40 });
	EXPECT_TRUE(request.expired());

	// A value alone is no failure.
	log.Clear();
	enginestub::SetProcessResult(0xFFFFFFFFull);
	ASSERT_EQ(driver->Submit(41, 0, done, &request), 0);
	enginestub::RunPendingCompletions();
	EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
	EXPECT_EQ(completed, (std::vector<int>{ 40, 41 }));

	driver->End();
	EXPECT_TRUE(enginestub::Violations().empty());
}

std::string Name(const ::testing::TestParamInfo<KindLines>& info)
{
	return asynctest::KindName(info.param.kind);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, AsyncEngineFailureTest, ::testing::ValuesIn(kKinds), Name);

} // namespace
