// When the flip's row kernels are chosen: at the first call that mirrors,
// not at load and not by a call that leaves the image alone; threads that
// make their first mirror together share one choice; and mirroring
// allocates nothing. A program of its own, since the choice is made once
// per process and this test needs it not yet made.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "FlipKernelLevels.h"
#include "FlipMirror.h"
#include "flip/FlipMirrorRows.h"
#include "FlipReference.h"
#include "CountingAllocator.h"
#include "LogCapture.h"
#include "resourcepool/JpegClient.h"

namespace {

constexpr uint32_t kWidth = 1000;
constexpr uint32_t kHeight = 24;
constexpr uint32_t kImageBytes = kWidth * kHeight * 3 / 2;

FlipMirrorInfo Describe(std::vector<uint8_t>& image, int32_t rotation, uint8_t flipMirror)
{
	FlipMirrorInfo info;
	std::memset(&info, 0, sizeof(info));
	info.rotation = rotation;
	info.flipMirror = flipMirror;
	info.width = kWidth;
	info.height = kHeight;
	info.stride = kWidth;
	info.addr = image.data();
	info.bufSize = static_cast<uint32_t>(image.size());
	return info;
}

std::vector<uint8_t> Pattern(uint32_t seed)
{
	std::vector<uint8_t> bytes(kImageBytes);
	std::mt19937 rng(seed);
	for (uint8_t& b : bytes)
		b = static_cast<uint8_t>(rng());
	return bytes;
}

TEST(FlipKernelChoice, MadeAtTheFirstMirrorOnceForAllThreadsWithoutAllocating)
{
	rptest::SilenceLog();
	JpegClient client;
	ASSERT_EQ(flipmirror::KernelsChosenSoFar(), nullptr) << "chosen before any call";

	// Calls that mirror nothing choose nothing.
	std::vector<uint8_t> untouched = Pattern(1);
	FlipMirrorInfo info = Describe(untouched, 0, 0);
	EXPECT_EQ(client.FlipMirror(&info), 0);
	EXPECT_EQ(client.FlipMirror(nullptr), 0);
	EXPECT_EQ(flipmirror::KernelsChosenSoFar(), nullptr);

	// Eight threads make the process's first mirror at the same moment.
	constexpr int kThreads = 8;
	std::vector<std::vector<uint8_t>> images, expected;
	std::vector<FlipMirrorInfo> infos;
	for (int t = 0; t < kThreads; ++t) {
		images.push_back(Pattern(static_cast<uint32_t>(t + 2)));
		expected.push_back(images.back());
	}
	for (int t = 0; t < kThreads; ++t) {
		const int32_t rotation = t % 2 ? 90 : 180;
		infos.push_back(Describe(images[t], rotation, 1));
		FlipMirrorInfo reference = Describe(expected[t], rotation, 1);
		rptest::FlipMirrorReference(reference);
	}
	std::atomic<int> waiting{ kThreads };
	std::vector<const flipmirror::RowKernels*> seen(kThreads);
	std::vector<uint64_t> allocations(kThreads);
	std::vector<std::thread> threads;
	threads.reserve(kThreads); // no allocation in main once they run
	for (int t = 0; t < kThreads; ++t)
		threads.emplace_back([&, t] {
			waiting.fetch_sub(1);
			while (waiting.load() > 0) {
			}
			const uint64_t before = rptest::HeapAllocations();
			client.FlipMirror(&infos[t]);
			allocations[t] = rptest::HeapAllocations() - before;
			seen[t] = flipmirror::KernelsChosenSoFar();
		});
	for (std::thread& thread : threads)
		thread.join();

	const flipmirror::RowKernels* fastest = rptest::RunnableKernels().back();
	for (int t = 0; t < kThreads; ++t) {
		EXPECT_EQ(images[t], expected[t]) << "thread " << t;
		EXPECT_EQ(seen[t], fastest) << "thread " << t;
	}
	// The counter is the whole program's, so a thread may count another's
	// allocation; none of them allocates, so every count is 0.
	if (rptest::kCountsAllocations) {
		EXPECT_EQ(allocations, std::vector<uint64_t>(kThreads, 0));
	}
	EXPECT_EQ(&flipmirror::ChosenKernels(), fastest);
}

} // namespace
