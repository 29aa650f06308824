/*
 * Turns a Bayer frame into colour pixels in one pass, filling in the two colours each site lacks
 * from its direct neighbours. Averages are taken on the linear samples, and the gamma table is
 * applied only when a pixel is written.
 */
#include "Demosaic.h"

#include <algorithm>
#include <cmath>

#include "refengine/Srgb.h"

namespace refengine {
namespace {

// Mirrors an index at the edges; the mirror keeps the colour of the site,
// because it moves by an even number of samples.
inline int32_t Reflect(int32_t i, int32_t n)
{
	// Works for one step past an edge, as the 3x3 neighbourhood needs: with n = 4, index -1
	// becomes 1 and 4 becomes 2.
	if (i < 0)
		return -i;
	if (i >= n)
		return 2 * (n - 1) - i;
	return i;
}

std::vector<uint8_t> GammaTable(int bits)
{
	uint32_t levels = 1u << bits;
	std::vector<uint8_t> table(levels);
	for (uint32_t v = 0; v < levels; v++)
		table[v] = GammaEncode(v, bits);
	return table;
}

struct BayerReader {
	const uint16_t* bayer;
	int32_t width;
	int32_t height;
	uint32_t maxValue;

	uint32_t At(int32_t x, int32_t y) const
	{
		uint32_t v = bayer[Reflect(y, height) * width + Reflect(x, width)];
		// Samples above the maximum are clamped, and averages of clamped samples cannot exceed it
		// either, so each result is a valid index into the gamma table.
		return std::min(v, maxValue);
	}
	uint32_t Cross(int32_t x, int32_t y) const
	{
		// Adding 2 before dividing by 4 rounds to nearest: 10, 10, 11 and 11 sum to 42 and give
		// 11, not 10.
		return (At(x - 1, y) + At(x + 1, y) + At(x, y - 1) + At(x, y + 1) + 2) / 4;
	}
	uint32_t Diagonal(int32_t x, int32_t y) const
	{
		return (At(x - 1, y - 1) + At(x + 1, y - 1) + At(x - 1, y + 1) + At(x + 1, y + 1) + 2) /
		       4;
	}
	uint32_t Horizontal(int32_t x, int32_t y) const
	{
		return (At(x - 1, y) + At(x + 1, y) + 1) / 2;
	}
	uint32_t Vertical(int32_t x, int32_t y) const
	{
		return (At(x, y - 1) + At(x, y + 1) + 1) / 2;
	}
};

} // namespace

uint8_t GammaEncode(uint32_t value, int bits)
{
	double maxValue = static_cast<double>((1u << bits) - 1);
	return LinearToSrgb8(std::min(static_cast<double>(value) / maxValue, 1.0));
}

void DemosaicToArgb(const uint16_t* bayer, int32_t width, int32_t height, int bits, uint8_t* argb)
{
	const std::vector<uint8_t> gamma = GammaTable(bits);
	const BayerReader in{ bayer, width, height, (1u << bits) - 1 };
	for (int32_t y = 0; y < height; y++) {
		// The cast makes the offset a size_t product, so it does not overflow 32-bit int on a
		// large frame.
		uint8_t* out = argb + static_cast<size_t>(y) * width * 4;
		for (int32_t x = 0; x < width; x++, out += 4) {
			uint32_t r, g, b;
			uint32_t c = in.At(x, y);
			bool evenRow = (y % 2) == 0;
			bool evenCol = (x % 2) == 0;
			if (evenRow && evenCol) { // red site
				r = c;
				g = in.Cross(x, y);
				b = in.Diagonal(x, y);
			} else if (evenRow) { // green on a red row
				r = in.Horizontal(x, y);
				g = c;
				b = in.Vertical(x, y);
			} else if (evenCol) { // green on a blue row
				r = in.Vertical(x, y);
				g = c;
				b = in.Horizontal(x, y);
			} else { // blue site
				r = in.Diagonal(x, y);
				g = in.Cross(x, y);
				b = c;
			}
			out[0] = gamma[b];
			out[1] = gamma[g];
			out[2] = gamma[r];
			out[3] = 255;
		}
	}
}

} // namespace refengine
