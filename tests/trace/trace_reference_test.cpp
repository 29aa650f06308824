// An asynchronous family traced through the host reference engine, which
// runs completions on engine threads of its own and names them: each
// request's slice, its completion's span on a thread named "rp-engine-N"
// with the caller's function inside, and the counter back at 0.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TraceFile.h"
#include "hostplatform/HostBuffers.h"
#include "hostplatform/HostTrace.h"
#include "resourcepool/IPEStreamingClient.h"

namespace {

using tracetest::TraceFile;

// A prefix of its own and the process number keep this file apart from those of other test
// processes.
std::string TracePath()
{
	return std::string(RP_TRACE_TEST_DIR) + "/reference-" + std::to_string(getpid()) + ".json";
}

// A registered NV21 picture.
class Picture
{
public:
	// The width is widened before multiplying, so the product is not computed in 32 bits. NV21
	// takes one and a half bytes per pixel: 64 by 32 gives 3072.
	Picture(int32_t width, int32_t height)
		: mBytes(static_cast<size_t>(width) * height * 3 / 2, 0x80)
	{
		// The engine side knows the buffer by this address, so mBytes must not be resized while
		// registered.
		hostplatform::RegisterBuffer(mBytes.data(), mBytes.size(), width, height);
	}
	// The body runs before the members are destroyed, so the address is unregistered while the
	// bytes still exist.
	~Picture() { hostplatform::UnregisterBuffer(mBytes.data()); }
	// A copy would have bytes nobody registered, and would still unregister them at its end.
	Picture(const Picture&) = delete;
	Picture& operator=(const Picture&) = delete;
	uint8_t* data() { return mBytes.data(); }

private:
	std::vector<uint8_t> mBytes;
};

TEST(ReferenceEngineTrace, IpeStreamingCompletionsRunOnNamedEngineThreads)
{
	if (hostplatform::TraceFilePath().empty()) {
		// Registered first, the removal runs after the exit-time write.
		std::atexit([] { std::remove(TracePath().c_str()); });
		ASSERT_TRUE(hostplatform::StartTrace(TracePath()));
	}
	constexpr int32_t kWidth = 64;
	constexpr int32_t kHeight = 32;
	constexpr int kFrames = 4;
	static int sMetadata;
	Picture src(kWidth, kHeight);
	// Held by pointer because a Picture can be neither copied nor moved. Declared before the
	// client, the pictures outlive it.
	std::vector<std::unique_ptr<Picture>> outputs;
	std::unique_ptr<IPEStreamingClient> client(GetIPEStreamingClientInstance());
	ASSERT_NE(client, nullptr);
	client->Init(0, "trace");
	std::atomic<int> done{ 0 };
	for (int frameNum = 1; frameNum <= kFrames; frameNum++) {
		outputs.push_back(std::make_unique<Picture>(kWidth, kHeight));
		auto info = std::make_shared<IPEStreamingInfo>();
		info->src = { src.data(), kWidth, kHeight, kWidth, 0x11, 0, {} };
		info->dst = { outputs.back()->data(), kWidth, kHeight, kWidth, 0x11, 0, {} };
		info->pCameraMetadata = &sMetadata;
		info->frameNum = frameNum;
		info->callback = [&done](int) { done.fetch_add(1); };
		ASSERT_EQ(client->Process(info), 0) << frameNum;
	}
	// Waits at least about ten seconds at most before the assertion below fails the test.
	for (int i = 0; i < 10000 && done.load() < kFrames; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	ASSERT_EQ(done.load(), kFrames);
	// The count reaches four while the last caller's function is still running, before its span
	// ends, so the trace is read only after Stop.
	client->Stop();

	ASSERT_TRUE(hostplatform::FlushTrace());
	TraceFile trace(hostplatform::TraceFilePath());
	ASSERT_EQ(trace.Error(), "");
	EXPECT_TRUE(trace.Problems().empty()) << testing::PrintToString(trace.Problems());
	for (int frameNum = 1; frameNum <= kFrames; frameNum++)
		EXPECT_EQ(trace.SlicesNamed("IPEStreaming frame " + std::to_string(frameNum)).size(), 1u)
			<< frameNum;
	auto completions = trace.SpansNamed("IPECallback");
	ASSERT_EQ(completions.size(), static_cast<size_t>(kFrames));
	auto callers = trace.SpansNamed("caller's completion");
	for (const auto& completion : completions) {
		auto name = trace.ThreadNames().find(completion.tid);
		// Fatal, because the next line reads through the iterator.
		ASSERT_NE(name, trace.ThreadNames().end());
		// Searching backwards from position 0 can match only at the start, so this tests for a
		// prefix.
		EXPECT_EQ(name->second.rfind("rp-engine-", 0), 0u) << name->second;
		bool holdsCaller = false;
		for (const auto& caller : callers)
			holdsCaller = holdsCaller || trace.Encloses(completion, caller);
		EXPECT_TRUE(holdsCaller);
	}
	EXPECT_EQ(trace.CounterValues("IPEStreaming in flight").back(), 0);
}

} // namespace
