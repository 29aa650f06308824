// What a caller's completion function may do to the client it belongs to,
// for every asynchronous kind: submit the next frame (refused with the
// kind's failure status inside the submitting Process, taken on an engine
// thread) and throw (its exception stays its own: the request was taken
// and counts as completed). A case that would hang fails by the watchdog
// instead of holding ctest.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AsyncDrivers.h"
#include "CountingAllocator.h"
#include "LogCapture.h"
#include "enginestub/EngineStub.h"

using asynctest::Kind;
using enginestub::CompletionMode;

namespace {

struct KindLines {
	const char* tag;
	const char* process;    // the name of the process operation in its lines
	const char* completion; // the name of its completion function
};

KindLines LinesOf(Kind kind)
{
	switch (kind) {
	case Kind::RawUnpack:
		return { "rawunpack", "Process", "RawUnpackCallback" };
	case Kind::Raw2Jpeg:
		return { "raw2jpeg", "Process", "Raw2JpegCallback" };
	case Kind::IFE:
		return { "IFEClient", "process", "ifeCallback" };
	default:
		return { "ipestreaming", "Process", "IPECallback" };
	}
}

// Runs `scenario` on a thread of its own; when it has not returned within
// the limit, the whole program ends as failed (the hung thread cannot be
// joined, and ctest must not wait for it).
void WithWatchdog(const std::function<void()>& scenario)
{
	std::packaged_task<void()> task(scenario);
	std::future<void> done = task.get_future();
	std::thread runner(std::move(task));
	if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
		std::fprintf(stderr,
			     "FAILED: the scenario did not return within 20 s (deadlock)\n");
		std::fflush(stderr);
		std::_Exit(1);
	}
	runner.join();
	done.get();
}

class AsyncCompletionCallerTest : public ::testing::TestWithParam<Kind>
{
protected:
	void SetUp() override { enginestub::Reset(); }

	void TearDown() override
	{
		enginestub::WaitForIdle();
		EXPECT_TRUE(enginestub::Violations().empty());
	}

	rptest::LogCapture log;
};

// The engine runs the completion inside Process, on the submitting thread,
// which holds the client's process lock: the nested submission is refused
// at once with the kind's failure status and one line, and the outer
// request goes on as a taken one.
TEST_P(AsyncCompletionCallerTest, NextFrameFromInsideProcessIsRefusedNotDeadlocked)
{
	const KindLines lines = LinesOf(GetParam());
	enginestub::SetCompletionMode(CompletionMode::Inline);
	std::unique_ptr<asynctest::Driver> driver = asynctest::MakeDriver(GetParam());
	driver->Init();
	int nestedStatus = -100;
	int outerStatus = -100;
	WithWatchdog([&] {
		auto done = [&](int, int) {
			nestedStatus = driver->Submit(
				2, 0, [](int, int) {}, nullptr);
		};
		outerStatus = driver->Submit(1, 0, done, nullptr);
	});
	EXPECT_EQ(outerStatus, 0);
	EXPECT_EQ(nestedStatus, driver->NoSessionStatus());
	EXPECT_EQ(log.Count(std::string(lines.process) +
			    ": called from inside its own completion, refused"),
		  1u);
	EXPECT_TRUE(log.Contains(ANDROID_LOG_ERROR, lines.tag,
				 std::string(lines.process) +
					 ": called from inside its own completion, refused"));
	// Only the outer request reached the engine.
	EXPECT_EQ(enginestub::ProcessCalls().size(), 1u);

	// The client is not stuck: the next frame from the caller's thread goes.
	EXPECT_EQ(driver->Submit(
			  3, 0, [](int, int) {}, nullptr),
		  0);
	driver->End();
}

// On an engine thread, outside any Process of the client, the completion
// submits the next frame like any caller.
TEST_P(AsyncCompletionCallerTest, NextFrameFromAnEngineThreadIsTaken)
{
	enginestub::SetCompletionMode(CompletionMode::Deferred);
	std::unique_ptr<asynctest::Driver> driver = asynctest::MakeDriver(GetParam());
	driver->Init();
	std::promise<int> nested;
	std::promise<void> secondDone;
	WithWatchdog([&] {
		auto done = [&](int, int) {
			nested.set_value(driver->Submit(
				2, 0, [&](int, int) { secondDone.set_value(); }, nullptr));
		};
		ASSERT_EQ(driver->Submit(1, 0, done, nullptr), 0);
		EXPECT_EQ(nested.get_future().get(), 0);
		secondDone.get_future().wait();
	});
	enginestub::WaitForIdle();
	EXPECT_EQ(enginestub::ProcessCalls().size(), 2u);
	driver->End();
}

// The caller's completion throws, inside Process or on an engine thread:
// one error line, no out-of-memory line, Process reports the taken
// request, the record is released and the session stays open for the
// next request.
TEST_P(AsyncCompletionCallerTest, ExceptionOfTheCallersCompletionStaysTheCallers)
{
	const KindLines lines = LinesOf(GetParam());
	struct Case {
		const char* name;
		CompletionMode mode;
		bool badAlloc;
	};
	const Case cases[] = {
		{ "bad_alloc inside Process", CompletionMode::Inline, true },
		{ "runtime_error inside Process", CompletionMode::Inline, false },
		{ "bad_alloc on an engine thread", CompletionMode::Deferred, true },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		enginestub::Reset();
		enginestub::SetCompletionMode(c.mode);
		log.Clear();
		std::unique_ptr<asynctest::Driver> driver = asynctest::MakeDriver(GetParam());
		driver->Init();
		std::weak_ptr<void> request;
		bool badAlloc = c.badAlloc;
		auto throwing = [badAlloc](int, int) {
			if (badAlloc)
				throw std::bad_alloc();
			throw std::runtime_error("the caller's own failure");
		};
		EXPECT_EQ(driver->Submit(1, 0, throwing, &request), 0);
		enginestub::WaitForIdle();
		EXPECT_TRUE(request.expired()) << "the record of the completed request is kept";

		const std::string threw = std::string(lines.completion) +
					  ": the caller's completion function threw; ignored";
		EXPECT_EQ(log.Count(threw), 1u);
		EXPECT_TRUE(log.Contains(ANDROID_LOG_ERROR, lines.tag, threw));
		EXPECT_EQ(log.Count(std::string(lines.process) + ": out of memory"), 0u);

		// Still the same session.
		EXPECT_EQ(driver->Submit(
				  2, 0, [](int, int) {}, nullptr),
			  0);
		enginestub::WaitForIdle();
		std::vector<enginestub::Session> sessions = enginestub::Sessions();
		ASSERT_EQ(sessions.size(), 1u);
		EXPECT_FALSE(sessions[0].destroyed);
		driver->End();
	}
}

// A chain of clients of every kind, each inline completion submitting to
// the next client: every submission in the chain is taken however deep it
// nests (the watch once had four places per thread and the fifth nested
// call deadlocked on its own client). At the end of the chain, the last
// client's completion calls the last client and the first one: the thread
// is inside both, so both calls are refused with one line each, and
// nothing waits.
class SubmissionChainTest : public ::testing::TestWithParam<int>
{
protected:
	void SetUp() override
	{
		enginestub::Reset();
		enginestub::SetCompletionMode(CompletionMode::Inline);
	}

	void TearDown() override
	{
		enginestub::WaitForIdle();
		EXPECT_TRUE(enginestub::Violations().empty());
	}

	rptest::LogCapture log;
};

TEST_P(SubmissionChainTest, EveryLinkIsTakenAndOnlyCallsOnClientsTheThreadIsInsideAreRefused)
{
	const int depth = GetParam();
#ifdef RP_TEST_TSAN
	// Each link holds its client's process lock until the chain unwinds;
	// ThreadSanitizer follows at most 64 locks held by one thread.
	if (depth > 20)
		GTEST_SKIP() << "more locks held at once than ThreadSanitizer follows";
#endif
	const std::vector<Kind> kinds = asynctest::AllKinds();
	std::vector<std::unique_ptr<asynctest::Driver>> chain;
	for (int i = 0; i < depth; i++) {
		chain.push_back(asynctest::MakeDriver(kinds[i % kinds.size()]));
		chain.back()->Init();
	}
	std::vector<int> statuses(depth, -100);
	std::vector<int> completed(depth, 0);
	int onItself = -100;
	int onFirst = -100;
	std::function<void(int)> submitTo = [&](int link) {
		auto done = [&, link](int, int) {
			completed[link]++;
			if (link + 1 < depth) {
				submitTo(link + 1);
				return;
			}
			onItself = chain[link]->Submit(
				2, 0, [](int, int) {}, nullptr);
			onFirst = chain[0]->Submit(
				2, 0, [](int, int) {}, nullptr);
		};
		statuses[link] = chain[link]->Submit(1, 0, done, nullptr);
	};
	WithWatchdog([&] { submitTo(0); });

	for (int i = 0; i < depth; i++) {
		EXPECT_EQ(statuses[i], 0) << "link " << i;
		EXPECT_EQ(completed[i], 1) << "link " << i;
	}
	EXPECT_EQ(onItself, chain[depth - 1]->NoSessionStatus());
	EXPECT_EQ(onFirst, chain[0]->NoSessionStatus());
	EXPECT_EQ(log.Count("Process: called from inside its own completion, refused") +
			  log.Count("process: called from inside its own completion, refused"),
		  2u);
	EXPECT_EQ(enginestub::ProcessCalls().size(), static_cast<size_t>(depth));

	// Outside the chain every client takes requests again.
	for (int i = 0; i < depth; i++) {
		EXPECT_EQ(chain[i]->Submit(
				  3, 0, [](int, int) {}, nullptr),
			  0)
			<< "link " << i;
		chain[i]->End();
	}
}

// Deeper than any fixed number of places per thread the watch ever had.
INSTANTIATE_TEST_SUITE_P(Depths, SubmissionChainTest, ::testing::Values(6, 20, 100),
			 [](const ::testing::TestParamInfo<int>& info) {
				 return "Depth" + std::to_string(info.param);
			 });

INSTANTIATE_TEST_SUITE_P(AllKinds, AsyncCompletionCallerTest,
			 ::testing::ValuesIn(asynctest::AllKinds()),
			 [](const ::testing::TestParamInfo<Kind>& info) {
				 return std::string(asynctest::KindName(info.param));
			 });

} // namespace
