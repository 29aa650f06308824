// A flat-colour Bayer frame through the Bayer to YUV client comes out as
// that colour: the sRGB-encoded sensor values in full-range BT.601, in
// every pixel and in both YUV orders the client offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "E2eSupport.h"
#include "resourcepool/Raw2yuvClientController.h"
#include "resourcepool/ResourcePool.h"

namespace {

// The width is a multiple of 4 because MIPI RAW10 packs four pixels into five bytes, so a row is
// 64 * 5 / 4 = 80 bytes. Both sizes are even, as the 2x2 Bayer cell and the halved chroma planes
// need.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// The result is on the 0 to 255 scale but unrounded: 512 gives 0.5005 linear, 0.736 encoded, about
// 187.6.
double Encoded(int value10)
{
	double linear = value10 / 1023.0;
	double e = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
	return e * 255.0;
}

struct Yuv {
	double y, u, v;
};

// Each chroma row's weights sum to zero, so a grey gives 128 in both. Nothing is clamped: (1023,
// 0, 0) gives v = 255.5, which a byte can miss by 0.5 and still pass.
Yuv Expected(int r10, int g10, int b10)
{
	double r = Encoded(r10), g = Encoded(g10), b = Encoded(b10);
	return { 0.299 * r + 0.587 * g + 0.114 * b, 128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
		 128 + 0.5 * r - 0.418688 * g - 0.081312 * b };
}

// Red sits on even rows and columns, blue on odd ones, green on the other two of each 2x2 cell.
std::vector<uint16_t> FlatBayer(int r, int g, int b)
{
	std::vector<uint16_t> samples(kWidth * kHeight);
	for (int32_t y = 0; y < kHeight; y++)
		for (int32_t x = 0; x < kWidth; x++)
			samples[y * kWidth + x] =
				static_cast<uint16_t>(y % 2 == 0 && x % 2 == 0   ? r
						      : y % 2 == 1 && x % 2 == 1 ? b
										 : g);
	return samples;
}

// Takes the worst sample, not the mean, so one bad pixel at a border fails the plane.
int MaxError(const std::vector<uint8_t>& plane, double expected)
{
	int worst = 0;
	for (uint8_t v : plane)
		worst = std::max(worst, static_cast<int>(std::lround(std::fabs(v - expected))));
	return worst;
}

TEST(DemosaicEndToEnd, FlatColourFramesComeOutAsThatColour)
{
	struct Case {
		int r, g, b;
	};
	const Case cases[] = {
		{ 0, 0, 0 },      { 1023, 1023, 1023 }, { 512, 512, 512 }, { 800, 200, 100 },
		{ 60, 700, 300 }, { 150, 250, 950 },    { 1023, 0, 0 },    { 40, 40, 900 },
	};
	for (const Case& c : cases) {
		for (int32_t yuvFormat : { 0x11, 0x20 }) { // NV21, NV12
			SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b
							<< " format 0x" << std::hex << yuvFormat);
			e2e::Registered raw(kWidth * kHeight * 5 / 4, kWidth * 5 / 4, kHeight);
			std::vector<uint8_t> packed =
				e2e::PackMipi(FlatBayer(c.r, c.g, c.b), kWidth, kHeight, 10);
			std::memcpy(raw.data(), packed.data(), packed.size());
			e2e::Registered out(kWidth * kHeight * 3 / 2, kWidth, kHeight);

			auto info = std::make_unique<Raw2yuvInfo>();
			std::memset(info.get(), 0, sizeof(Raw2yuvInfo));
			info->raw = { kWidth, kHeight, kWidth * 5 / 4, 0, raw.data() };
			info->yuv = { kWidth, kHeight, kWidth, yuvFormat, out.data() };
			info->metabuffer = e2e::Metadata();
			ASSERT_EQ(GetResourcePool()->CreateRaw2yuvClient()->process(info.get()), 0);

			// Reading with the wrong order would swap u and v. The grey cases cannot show that, as
			// both are 128; the coloured ones do.
			e2e::Planes p = yuvFormat == 0x20
						? e2e::FromNv12(out.data(), kWidth, kHeight)
						: e2e::FromNv21(out.data(), kWidth, kHeight);
			Yuv want = Expected(c.r, c.g, c.b);
			EXPECT_LE(MaxError(p.y, want.y), 2);
			EXPECT_LE(MaxError(p.u, want.u), 2);
			EXPECT_LE(MaxError(p.v, want.v), 2);
		}
	}
}

} // namespace
