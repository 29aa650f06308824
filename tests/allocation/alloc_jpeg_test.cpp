// The JPEG encoder client under refused allocations: an encode opens its
// session only once its request has room, and the in-place flip makes no
// allocation at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "AllocationSweep.h"
#include "enginestub/EngineStub.h"
#include "resourcepool/JpegClient.h"
#include "resourcepool/ResourcePool.h"

namespace {

using alloctest::SweepPath;

// 64 * 48 * 3 / 2 is 4608 bytes: a 64x48 plane of 3072 and half as much again. The flip's width,
// height and stride must stay in step with it.
alignas(16) unsigned char gImage[64 * 48 * 3 / 2];
int gHandles[2];

class JpegAllocationTest : public alloctest::AllocationSweepTest
{
protected:
	// Made with the fixture, before the sweep starts, so the client's own construction is not
	// among the swept allocations.
	std::shared_ptr<JpegClient> mClient = GetResourcePool()->CreateJpegClient();
	uint64_t mOutput = 0;
};

TEST_F(JpegAllocationTest, EveryAllocationPointGivesTheFailureStatus)
{
	JpegEncodeInfo encode{};
	encode.srcWidth = 64;
	encode.srcHeight = 48;
	encode.srcHandle = &gHandles[0];
	encode.dstHandle = &gHandles[1];
	encode.dstWidth = 64;
	encode.dstHeight = 48;
	// Holds `encode` by reference, which is sound because SweepAll runs the table before this
	// function returns. The armed call and the retry share the request.
	auto encodeCall = [this, &encode] { return mClient->JpegEncode(&encode, &mOutput); };

	FlipMirrorInfo flip{};
	flip.rotation = 0;
	flip.flipMirror = 1;
	flip.width = 64;
	flip.height = 48;
	flip.stride = 64;
	flip.addr = gImage;
	flip.bufSize = sizeof(gImage);

	std::vector<SweepPath> table = {
		{ "JpegEncode", [] { enginestub::Reset(); }, encodeCall,
		  [this, encodeCall](int status) {
			  EXPECT_EQ(status, -1);
			  ExpectOutOfMemoryLine("JpegEncoderClient4RVT", "JpegEncode");
			  // Must precede the retry, which opens a session of its own.
			  EXPECT_EQ(alloctest::CreateCalls(), 0u)
				  << "no session for a refused encode";
			  EXPECT_EQ(encodeCall(), 0);
			  // Counts the refused call and the retry together, so 1 means that only the retry
			  // reached the engine.
			  EXPECT_EQ(enginestub::ProcessCalls().size(), 1u);
			  EXPECT_TRUE(alloctest::OpenSessions().empty());
			  alloctest::ExpectEveryCreatedSessionEnded();
		  },
		  [this](int status) {
			  EXPECT_EQ(status, 0);
			  ExpectNoOutOfMemoryLine();
			  alloctest::ExpectEveryCreatedSessionEnded();
		  },
		  2 },
		{ "FlipMirror", [] {}, [this, &flip] { return mClient->FlipMirror(&flip); },
		  [](int) { ADD_FAILURE() << "the flip allocated"; },
		  [](int status) { EXPECT_EQ(status, 0); } },
	};
	SweepAll(table);
}

} // namespace
