// Heap allocations of a RAW unpack request: once every engine number has
// its frame index entry (after the first 65535 requests of the client), a
// request makes one allocation fewer than while the entries are being
// made: the node for a new number is kept as a spare, not made per request.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "CountingAllocator.h"
#include "LogCapture.h"
#include "enginestub/EngineStub.h"
#include "hostplatform/HostBuffers.h"
#include "resourcepool/RawUnpackClient.h"
#include "resourcepool/ResourcePool.h"

namespace {

constexpr int kEngineNumbers = 65535;

double AllocationsPerRequest(RawUnpackClient& client, const std::shared_ptr<RawUnpackInfo>& info,
			     int requests)
{
	uint64_t before = rptest::HeapAllocations();
	for (int i = 0; i < requests; i++)
		EXPECT_EQ(client.Process(info), 0);
	return static_cast<double>(rptest::HeapAllocations() - before) / requests;
}

TEST(RawUnpackAllocations, NoFrameIndexNodePerRequestAfterTheFirstCycle)
{
	if (!rptest::kCountsAllocations)
		GTEST_SKIP() << "allocations are not counted in this build";
	enginestub::Reset();
	enginestub::SetCompletionMode(enginestub::CompletionMode::Inline);
	enginestub::SetRecording(false);
	hostplatform::SetLookupRecording(false);
	rptest::SilenceLog();

	static unsigned char pixels[64];
	auto info = std::make_shared<RawUnpackInfo>();
	info->srcAddr = pixels;
	info->dstAddr = pixels;
	info->srcWidth = 8;
	info->srcHeight = 8;
	info->srcSize = 64;
	info->dstStride = 8;
	info->callback = [](int, int) {};
	std::shared_ptr<RawUnpackClient> owner = GetResourcePool()->CreateRawUnpackClient();
	ASSERT_NE(owner, nullptr);
	RawUnpackClient& client = *owner;
	ASSERT_EQ(client.Init(0, "alloc"), 0);

	constexpr int kWindow = 1000;
	ASSERT_EQ(client.Process(info), 0); // the session opens
	double whileMaking = AllocationsPerRequest(client, info, kWindow);
	// The rest of the cycle, and the first request after it, which finds
	// no spare yet and keeps the node it made as one.
	AllocationsPerRequest(client, info, kEngineNumbers - kWindow);
	double afterTheCycle = AllocationsPerRequest(client, info, kWindow);
	EXPECT_DOUBLE_EQ(afterTheCycle, whileMaking - 1)
		<< "while the entries are made: " << whileMaking << " per request";
	client.Destroy();
	enginestub::SetRecording(true);
	hostplatform::SetLookupRecording(true);
}

} // namespace
