// ML AWB on the demo's scene, a colour chart with colour ramps under a warm
// lamp: a scene whose average is far from grey, so balancing its whole
// grey world would tint the greys. Every grey patch must come out neutral,
// at its own brightness, with the colours still coloured.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "E2eSupport.h"
#include "GreyCast.h"
#include "Scene.h"
#include "resourcepool/MLAWBClient.h"

namespace {

// R, G and B of a grey patch at most this far apart after the balance.
constexpr double kNeutral = 4.0;

std::vector<uint8_t> Balanced(const std::vector<uint8_t>& nv21, int32_t width, int32_t height)
{
	e2e::Registered src(nv21.size(), width, height);
	std::memcpy(src.data(), nv21.data(), nv21.size());
	e2e::Registered dst(nv21.size(), width, height);
	MLAWBInfo info{};
	info.srcAddr = src.data();
	info.srcWidth = width;
	info.srcHeight = height;
	info.srcStride = width;
	info.srcFormat = rp::kYuvFormatNv21;
	info.dstAddr = dst.data();
	info.dstWidth = width;
	info.dstHeight = height;
	info.dstStride = width;
	info.dstFormat = rp::kYuvFormatNv21;
	info.pCameraMetadata = e2e::Metadata();
	std::unique_ptr<MLAWBClient> client(GetMLAWBClientInstance());
	if (!client || client->Process(&info) != 0)
		return {};
	return dst.bytes();
}

TEST(MlAwbEndToEnd, GreyPatchesOfTheWarmSceneComeOutNeutral)
{
	struct Size {
		int32_t width, height;
	};
	for (Size size : { Size{ 1920, 1080 }, Size{ 640, 360 } }) {
		SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
		e2e::Registered raw(static_cast<size_t>(size.width) * size.height * 5 / 4,
				    size.width * 5 / 4, size.height);
		std::vector<uint8_t> packed = e2e::SceneRaw10(size.width, size.height);
		std::memcpy(raw.data(), packed.data(), packed.size());
		std::vector<uint8_t> before = e2e::BayerToNv21(raw, size.width, size.height);
		ASSERT_FALSE(before.empty());
		std::vector<uint8_t> after = Balanced(before, size.width, size.height);
		ASSERT_FALSE(after.empty());

		// The lamp's cast is there to remove.
		ASSERT_GT(demo::WorstSpread(before.data(), size.width, size.height,
					    demo::GreyPatchRegions(size.width, size.height)),
			  20.0);
		for (const demo::Region& patch : demo::GreyPatchRegions(size.width, size.height)) {
			demo::MeanColour was =
				demo::MeanOfRegion(before.data(), size.width, size.height, patch);
			demo::MeanColour is =
				demo::MeanOfRegion(after.data(), size.width, size.height, patch);
			SCOPED_TRACE(testing::Message()
				     << "patch at " << patch.x << "," << patch.y << ": (" << was.r
				     << ", " << was.g << ", " << was.b << ") became (" << is.r
				     << ", " << is.g << ", " << is.b << ")");
			EXPECT_LE(is.Spread(), kNeutral);
			// Green keeps its level: the greys are balanced, not replaced.
			EXPECT_NEAR(is.g, was.g, 2.0);
		}
		// A saturated colour stays one (patch 14 is the chart's red).
		demo::MeanColour red =
			demo::MeanOfRegion(after.data(), size.width, size.height,
					   demo::ChartPatchRegion(size.width, size.height, 14));
		EXPECT_GT(red.r - std::max(red.g, red.b), 80.0);
	}
}

} // namespace
