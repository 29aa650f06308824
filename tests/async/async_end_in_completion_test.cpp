// A caller that ends its client (Destroy, or Stop for IPE streaming) and
// drops its last reference inside its own completion, on the engine's
// thread: the completion must have let go of the client before it called
// the caller, so nothing reads the freed client afterwards (ASan sees any
// such read as a heap-use-after-free).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "AsyncDrivers.h"
#include "LogCapture.h"
#include "enginestub/EngineStub.h"

using asynctest::Kind;

namespace {

class AsyncEndInCompletionTest : public ::testing::TestWithParam<Kind>
{
protected:
	void SetUp() override
	{
		enginestub::Reset();
		rptest::SilenceLog();
		enginestub::SetCompletionMode(enginestub::CompletionMode::Deferred);
	}

	void TearDown() override
	{
		enginestub::WaitForIdle();
		EXPECT_TRUE(enginestub::Violations().empty());
	}
};

TEST_P(AsyncEndInCompletionTest, LastCompletionEndsAndDropsItsClient)
{
	constexpr int kRequests = 3;
	std::unique_ptr<asynctest::Driver> owner = asynctest::MakeDriver(GetParam());
	owner->Init();

	std::atomic<int> completed{ 0 };
	std::promise<void> submitted;
	std::shared_future<void> allSubmitted = submitted.get_future().share();
	std::promise<void> dropped;
	auto done = [&owner, &completed, allSubmitted, &dropped](int, int) {
		if (completed.fetch_add(1) + 1 != kRequests)
			return;
		// Not while the caller's own Process call is still on its stack.
		allSubmitted.wait();
		owner->End();
		owner.reset(); // the last reference: the client is freed here
		dropped.set_value();
	};
	std::weak_ptr<void> requests[kRequests];
	int statuses[kRequests];
	for (int i = 0; i < kRequests; i++)
		statuses[i] = owner->Submit(10 + i, i, done, &requests[i]);
	submitted.set_value();
	for (int status : statuses)
		ASSERT_EQ(status, 0);

	dropped.get_future().wait();
	// The completion that ended the client runs to its end on the engine's
	// thread; a read of the client after the caller's function shows here.
	enginestub::WaitForIdle();
	EXPECT_EQ(completed.load(), kRequests);
	for (const auto& request : requests)
		EXPECT_TRUE(request.expired());

	// One session, ended once from inside its own completion.
	std::vector<enginestub::Session> sessions = enginestub::Sessions();
	ASSERT_EQ(sessions.size(), 1u);
	EXPECT_TRUE(sessions[0].released);
	EXPECT_TRUE(sessions[0].destroyed);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, AsyncEndInCompletionTest,
			 ::testing::Values(Kind::RawUnpack, Kind::Raw2Jpeg, Kind::IFE,
					   Kind::IPEStreaming),
			 [](const ::testing::TestParamInfo<Kind>& info) {
				 return std::string(asynctest::KindName(info.param));
			 });

} // namespace
