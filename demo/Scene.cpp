/*
 * Computes a test frame one pixel at a time from its coordinates, without stored image data beyond
 * the patch colours. SceneAt picks the area a pixel falls in and returns linear light;
 * MakeSceneBayer keeps the one channel the filter passes there, scaled by the lamp's gain, and
 * PackRaw10 packs the samples into bytes. The patch regions are computed from the same ChartBottom
 * split and column and row counts as the drawing, so a change of layout must keep the two in step.
 */
#include "Scene.h"

#include <algorithm>
#include <cmath>

#include "refengine/Srgb.h"

namespace demo {
namespace {

struct Rgb {
	double r, g, b; // linear light, 0 to 1
};

using refengine::SrgbToLinear;

Rgb FromSrgb8(int r, int g, int b)
{
	return { SrgbToLinear(r / 255.0), SrgbToLinear(g / 255.0), SrgbToLinear(b / 255.0) };
}

// A classic 24-patch chart: skin tones, foliage, primaries, a grey row.
const int kChart[24][3] = {
	{ 115, 82, 68 },   { 194, 150, 130 }, { 98, 122, 157 },  { 87, 108, 67 },
	{ 133, 128, 177 }, { 103, 189, 170 }, { 214, 126, 44 },  { 80, 91, 166 },
	{ 193, 90, 99 },   { 94, 60, 108 },   { 157, 188, 64 },  { 224, 163, 46 },
	{ 56, 61, 150 },   { 70, 148, 73 },   { 175, 54, 60 },   { 231, 199, 31 },
	{ 187, 86, 149 },  { 8, 133, 161 },   { 243, 243, 242 }, { 200, 200, 200 },
	{ 160, 160, 160 }, { 122, 122, 121 }, { 85, 85, 85 },    { 52, 52, 52 },
};
constexpr int kChartColumns = 6;
constexpr int kChartRows = 4;
static_assert(kChartColumns * kChartRows == kChartPatches, "one cell per patch");

// The chart in the upper part of the frame, patches on a dark surround.
Rgb ChartAt(double u, double v)
{
	const double border = 0.08; // of a cell, on each side
	// A u of 1 would give column 6, one past the last, so the clamp holds it at 5; the row is held
	// at 3 in the same way.
	int column = std::min(static_cast<int>(u * kChartColumns), kChartColumns - 1);
	int row = std::min(static_cast<int>(v * kChartRows), kChartRows - 1);
	// The position inside the cell, from 0 to 1, which is compared with the border.
	double cu = u * kChartColumns - column;
	double cv = v * kChartRows - row;
	if (cu < border || cu > 1 - border || cv < border || cv > 1 - border)
		return FromSrgb8(30, 30, 30);
	const int* c = kChart[row * kChartColumns + column];
	return FromSrgb8(c[0], c[1], c[2]);
}

// Four horizontal ramps from black: grey, red, green, blue.
Rgb RampAt(double u, double v)
{
	// u is taken as an sRGB-encoded level, so the ramp rises evenly in encoded values: halfway
	// across, the linear level is about 0.21, not 0.5.
	double level = SrgbToLinear(u);
	switch (std::min(static_cast<int>(v * 4), 3)) {
	case 0:
		return { level, level, level };
	case 1:
		return { level, 0, 0 };
	case 2:
		return { 0, level, 0 };
	default:
		return { 0, 0, level };
	}
}

// Fine detail: a zone plate on the left, line pairs of 1 to 4 pixels on
// the right (vertical lines above, horizontal below).
Rgb DetailAt(int32_t x, int32_t y, int32_t x0, int32_t y0, int32_t w, int32_t h)
{
	int32_t half = w / 2;
	if (x - x0 < half) {
		// Both offsets run from about -0.5 to 0.5 whatever the area's size, so the rings become
		// ellipses when it is not square. The cosine's argument grows with the squared distance,
		// which makes the rings finer towards the edges, reaching about 50 at the middle of a
		// side.
		double dx = (x - x0 - half / 2.0) / half;
		double dy = (y - y0 - h / 2.0) / h;
		double level = 0.5 + 0.5 * std::cos(200.0 * (dx * dx + dy * dy));
		// Keeps the encoded level between 0.1 and 0.9, the same two levels the line pairs use.
		double linear = SrgbToLinear(0.1 + 0.8 * level);
		return { linear, linear, linear };
	}
	int32_t lx = x - x0 - half;
	int32_t ly = y - y0;
	bool vertical = ly < h / 2;
	int32_t along = vertical ? lx : ly - h / 2;
	int32_t span = vertical ? w - half : h - h / 2;
	// The lines widen in four equal parts of the span: with a span of 400, offsets 0 to 99 give
	// width 1, 100 to 199 give 2, and 300 to 399 give 4. The inner max avoids a division by zero
	// in a tiny frame.
	int32_t width = 1 + std::min(3, along * 4 / std::max(span, 1)); // 1, 2, 3, 4 pixels
	int32_t across = vertical ? lx : ly;
	bool light = (across / width) % 2 == 0;
	double linear = light ? SrgbToLinear(0.9) : SrgbToLinear(0.1);
	return { linear, linear, linear };
}

int32_t ChartBottom(int32_t height)
{
	return height * 3 / 5;
}

Rgb SceneAt(int32_t x, int32_t y, int32_t width, int32_t height)
{
	int32_t chartBottom = ChartBottom(height);
	// The half pixel samples at pixel centres, which keeps u and v strictly between 0 and 1.
	if (y < chartBottom)
		return ChartAt((x + 0.5) / width, (y + 0.5) / chartBottom);
	// In a frame of 1200 by 1000 the chart takes the top 600 rows; below it the ramps take 720
	// columns and the detail the remaining 480.
	int32_t rampRight = width * 3 / 5;
	if (x < rampRight)
		return RampAt((x + 0.5) / rampRight, (y - chartBottom + 0.5) / (height - chartBottom));
	return DetailAt(x, y, rampRight, chartBottom, width - rampRight, height - chartBottom);
}

uint16_t Quantise(double linear, double gain)
{
	// Full scale is 1023, the largest 10-bit value: linear 1 with a gain of 0.62 becomes 634.
	return static_cast<uint16_t>(std::lround(std::clamp(linear * gain, 0.0, 1.0) * 1023.0));
}

} // namespace

Region ChartPatchRegion(int32_t width, int32_t height, int patch)
{
	// The middle 40% of the cell, well clear of its border and of the
	// demosaic's fringe there.
	const double cellWidth = static_cast<double>(width) / kChartColumns;
	const double cellHeight = static_cast<double>(ChartBottom(height)) / kChartRows;
	const int column = patch % kChartColumns;
	const int row = patch / kChartColumns;
	// For patch 18 at 1200 by 1000, cells are 200 by 150 and the patch is in column 0, row 3, so
	// the region is 80 by 60 pixels at (60, 495).
	int32_t x0 = static_cast<int32_t>((column + 0.3) * cellWidth);
	int32_t x1 = static_cast<int32_t>((column + 0.7) * cellWidth);
	int32_t y0 = static_cast<int32_t>((row + 0.3) * cellHeight);
	int32_t y1 = static_cast<int32_t>((row + 0.7) * cellHeight);
	// In a tiny frame both ends can truncate to the same pixel; the minimum of 1 keeps the region
	// from being empty.
	return { x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0) };
}

std::vector<Region> GreyPatchRegions(int32_t width, int32_t height)
{
	std::vector<Region> regions;
	for (int patch = kFirstGreyPatch; patch < kChartPatches; patch++)
		regions.push_back(ChartPatchRegion(width, height, patch));
	return regions;
}

std::vector<uint16_t> MakeSceneBayer(int32_t width, int32_t height)
{
	// Widened before multiplying, so the product is not computed in 32-bit int on a 64-bit build.
	std::vector<uint16_t> samples(static_cast<size_t>(width) * height);
	for (int32_t y = 0; y < height; y++)
		for (int32_t x = 0; x < width; x++) {
			Rgb c = SceneAt(x, y, width, height);
			bool evenRow = y % 2 == 0;
			bool evenColumn = x % 2 == 0;
			uint16_t value;
			if (evenRow && evenColumn)
				value = Quantise(c.r, kLampGain[0]);
			else if (!evenRow && !evenColumn)
				value = Quantise(c.b, kLampGain[2]);
			else
				value = Quantise(c.g, kLampGain[1]);
			samples[static_cast<size_t>(y) * width + x] = value;
		}
	return samples;
}

std::vector<uint8_t> PackRaw10(const std::vector<uint16_t>& samples, int32_t width, int32_t height,
			       size_t stride)
{
	// Zero-filled, so the bytes between the end of a packed row and the next stride stay zero.
	std::vector<uint8_t> packed(stride * static_cast<size_t>(height), 0);
	for (int32_t y = 0; y < height; y++) {
		const uint16_t* in = samples.data() + static_cast<size_t>(y) * width;
		uint8_t* out = packed.data() + static_cast<size_t>(y) * stride;
		for (int32_t x = 0; x < width; x += 4, out += 5) {
			uint8_t low = 0;
			for (int32_t i = 0; i < 4; i++) {
				// A last group short of four pixels is padded with zero samples but still writes
				// all five bytes: a width of 6 takes 10 bytes a row.
				uint16_t v = x + i < width ? in[x + i] : 0;
				// A sample of 634 stores 158 here and leaves 2 for the shared byte; as the second
				// pixel of its group it adds 2 << 2, which is 8.
				out[i] = static_cast<uint8_t>(v >> 2);
				low = static_cast<uint8_t>(low | ((v & 3) << (2 * i)));
			}
			out[4] = low;
		}
	}
	return packed;
}

} // namespace demo
