// The synthetic test scene: what a sensor with an RGGB colour filter sees
// of a colour chart with gradients and fine detail under a warm lamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace demo {

// The warm lamp's effect on the sensor's red, green and blue channels; a
// white balance removes it.
constexpr double kLampGain[3] = { 1.0, 0.86, 0.62 };

// A rectangle of a frame, in pixels.
struct Region {
	int32_t x, y, width, height;
};

// The chart's patches, row by row: 18 colours, then six greys from white
// to black.
constexpr int kChartPatches = 24;
constexpr int kFirstGreyPatch = 18;

// The middle of a chart patch in a frame of the given size.
Region ChartPatchRegion(int32_t width, int32_t height, int patch);

// The middle of each of the six grey patches, white to black: what a white
// balance must leave neutral.
std::vector<Region> GreyPatchRegions(int32_t width, int32_t height);

// 10-bit Bayer samples (RGGB: red at even rows and even columns), row by
// row, `width` per row. Width and height must be even.
std::vector<uint16_t> MakeSceneBayer(int32_t width, int32_t height);

// The MIPI RAW10 packing of 10-bit samples: per four pixels their eight
// high bits, one byte each, then one byte of their two low bits, the first
// pixel's in the lowest bits. Rows are `stride` bytes apart (at least
// (width + 3) / 4 * 5).
std::vector<uint8_t> PackRaw10(const std::vector<uint16_t>& samples, int32_t width, int32_t height,
			       size_t stride);

} // namespace demo
