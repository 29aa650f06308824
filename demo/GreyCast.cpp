/*
 * Measures colour casts in NV21 images. SampleAt reads a pixel, Add converts it to RGB and sums
 * it, and Averaged divides; the public functions differ in which pixels they count.
 */
#include "GreyCast.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace demo {
namespace {

// How much chroma a pixel may have, against its luma, to count as nearly
// grey: wide enough that a lamp's cast keeps the greys in.
constexpr double kNearGreyChroma = 0.3;
// Darker pixels are mostly quantisation.
constexpr int kDarkest = 16;

struct Sample {
	int y, u, v; // u and v centred on 0
};

Sample SampleAt(const uint8_t* nv21, int32_t width, int32_t height, int32_t x, int32_t y)
{
	// Four pixels share one V,U pair. In a 4x4 image, pixel (3,3) finds its pair at 16 + 1 * 4 + 2
	// = 22.
	const uint8_t* chroma = nv21 + static_cast<size_t>(width) * height +
				static_cast<size_t>(y / 2) * width + (x / 2) * 2;
	return { nv21[static_cast<size_t>(y) * width + x], chroma[1] - 128, chroma[0] - 128 };
}

void Add(const Sample& s, MeanColour* sum)
{
	// Luma 100 with u = 0 and v = 10 gives about 114.0, 92.9 and 100, a spread of 21.2.
	sum->r += s.y + 1.402 * s.v;
	sum->g += s.y - 0.344136 * s.u - 0.714136 * s.v;
	sum->b += s.y + 1.772 * s.u;
	sum->pixels++;
}

MeanColour Averaged(MeanColour sum)
{
	// With no pixels the zero sums are returned, which avoids dividing by zero.
	if (sum.pixels == 0)
		return sum;
	double n = static_cast<double>(sum.pixels);
	sum.r /= n;
	sum.g /= n;
	sum.b /= n;
	return sum;
}

} // namespace

double MeanColour::Spread() const
{
	return std::max({ r, g, b }) - std::min({ r, g, b });
}

MeanColour MeanOfRegion(const uint8_t* nv21, int32_t width, int32_t height, const Region& region)
{
	MeanColour sum;
	// Regions are clipped at the right and bottom edges; their origin must not be negative.
	for (int32_t y = region.y; y < region.y + region.height && y < height; y++)
		for (int32_t x = region.x; x < region.x + region.width && x < width; x++)
			Add(SampleAt(nv21, width, height, x, y), &sum);
	return Averaged(sum);
}

double WorstSpread(const uint8_t* nv21, int32_t width, int32_t height, const std::vector<Region>& regions)
{
	double worst = 0;
	for (const Region& region : regions)
		worst = std::max(worst, MeanOfRegion(nv21, width, height, region).Spread());
	return worst;
}

MeanColour MeanOfNearGreys(const uint8_t* nv21, int32_t width, int32_t height)
{
	MeanColour sum;
	for (int32_t y = 0; y < height; y++)
		for (int32_t x = 0; x < width; x++) {
			Sample s = SampleAt(nv21, width, height, x, y);
			// Luma 100 allows a combined chroma of 30, luma 20 only 6.
			if (s.y >= kDarkest && std::abs(s.u) + std::abs(s.v) <= kNearGreyChroma * s.y)
				Add(s, &sum);
		}
	return Averaged(sum);
}

} // namespace demo
