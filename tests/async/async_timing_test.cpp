// Completions inside the engine call (on the submitting thread, while
// Process still holds its lock) and later on the engine's own threads:
// every request is reported once with its numbers, and every record goes
// with its completion, also when the caller kept no reference to it.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "AsyncDrivers.h"
#include "LogCapture.h"
#include "enginestub/EngineStub.h"

using asynctest::Kind;
using enginestub::CompletionMode;

namespace {

class AsyncTimingTest : public ::testing::TestWithParam<std::tuple<Kind, CompletionMode>>
{
protected:
	void SetUp() override
	{
		enginestub::Reset();
		rptest::SilenceLog();
		enginestub::SetCompletionMode(std::get<1>(GetParam()));
	}
};

TEST_P(AsyncTimingTest, EveryRequestIsReportedOnceAndReleased)
{
	constexpr int kRequests = 200;
	auto driver = asynctest::MakeDriver(std::get<0>(GetParam()));
	driver->Init();

	std::mutex mutex;
	std::map<int, std::vector<int>> reported; // frame number -> buffer indexes
	std::vector<std::weak_ptr<void>> requests(kRequests);
	for (int i = 0; i < kRequests; i++) {
		int frameNum = 1000 + i;
		auto done = [&mutex, &reported](int frame, int index) {
			std::lock_guard<std::mutex> lock(mutex);
			reported[frame].push_back(index);
		};
		ASSERT_EQ(driver->Submit(frameNum, i, done, &requests[i]), 0);
	}
	enginestub::WaitForIdle();

	{
		std::lock_guard<std::mutex> lock(mutex);
		ASSERT_EQ(reported.size(), static_cast<size_t>(kRequests));
		for (int i = 0; i < kRequests; i++)
			EXPECT_EQ(reported[1000 + i], std::vector<int>{ i }) << "frame " << 1000 + i;
	}
	for (const auto& request : requests)
		EXPECT_TRUE(request.expired());
	driver->End();
	EXPECT_EQ(enginestub::DeliveredCompletions(), static_cast<size_t>(kRequests));
	EXPECT_TRUE(enginestub::Violations().empty());
}

std::string Name(const ::testing::TestParamInfo<std::tuple<Kind, CompletionMode>>& info)
{
	return std::string(asynctest::KindName(std::get<0>(info.param))) +
	       (std::get<1>(info.param) == CompletionMode::Inline ? "Inline" : "Deferred");
}

INSTANTIATE_TEST_SUITE_P(AllKinds, AsyncTimingTest,
			 ::testing::Combine(::testing::Values(Kind::RawUnpack, Kind::Raw2Jpeg,
							      Kind::IFE, Kind::IPEStreaming),
					    ::testing::Values(CompletionMode::Inline,
							      CompletionMode::Deferred)),
			 Name);

} // namespace
