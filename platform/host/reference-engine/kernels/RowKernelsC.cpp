// The C kernels: a pixel at a time, as the definitions read.
#include <algorithm>

#include "RowKernels.h"

namespace refengine {
namespace kernels {
namespace {

// Mirrors an index at the edges; the mirror keeps the colour of the site,
// because it moves by an even number of samples.
inline int32_t Reflect(int32_t i, int32_t n)
{
	if (i < 0)
		return -i;
	if (i >= n)
		return 2 * (n - 1) - i;
	return i;
}

struct RowReader {
	const BayerRows& rows;
	uint32_t maxValue;

	uint32_t At(const uint16_t* line, int32_t x) const
	{
		return std::min<uint32_t>(line[Reflect(x, rows.width)], maxValue);
	}
	uint32_t Cross(int32_t x) const
	{
		return (At(rows.row, x - 1) + At(rows.row, x + 1) + At(rows.above, x) +
			At(rows.below, x) + 2) /
		       4;
	}
	uint32_t Diagonal(int32_t x) const
	{
		return (At(rows.above, x - 1) + At(rows.above, x + 1) + At(rows.below, x - 1) +
			At(rows.below, x + 1) + 2) /
		       4;
	}
	uint32_t Horizontal(int32_t x) const
	{
		return (At(rows.row, x - 1) + At(rows.row, x + 1) + 1) / 2;
	}
	uint32_t Vertical(int32_t x) const
	{
		return (At(rows.above, x) + At(rows.below, x) + 1) / 2;
	}
};

} // namespace

// Pixels of a group whose low bits share the group's last bytes: the high
// eight bits come first, one byte per pixel.
void UnpackRaw10_C(const uint8_t* src, int32_t width, uint16_t* dst)
{
	for (int32_t x = 0; x < width; x++) {
		const uint8_t* group = src + static_cast<ptrdiff_t>(x / 4) * 5;
		int i = x % 4;
		dst[x] = static_cast<uint16_t>((group[i] << 2) | ((group[4] >> (2 * i)) & 0x3));
	}
}

void UnpackRaw12_C(const uint8_t* src, int32_t width, uint16_t* dst)
{
	for (int32_t x = 0; x < width; x++) {
		const uint8_t* group = src + static_cast<ptrdiff_t>(x / 2) * 3;
		int i = x % 2;
		dst[x] = static_cast<uint16_t>((group[i] << 4) | ((group[2] >> (4 * i)) & 0xf));
	}
}

void UnpackRaw14_C(const uint8_t* src, int32_t width, uint16_t* dst)
{
	for (int32_t x = 0; x < width; x++) {
		const uint8_t* group = src + static_cast<ptrdiff_t>(x / 4) * 7;
		int i = x % 4;
		uint32_t low = group[4] | (group[5] << 8) | (group[6] << 16);
		dst[x] = static_cast<uint16_t>((group[i] << 6) | ((low >> (6 * i)) & 0x3f));
	}
}

void UnpackRaw16_C(const uint8_t* src, int32_t width, uint16_t* dst)
{
	for (int32_t x = 0; x < width; x++) {
		const uint8_t* pixel = src + 2 * static_cast<ptrdiff_t>(x);
		dst[x] = static_cast<uint16_t>(pixel[0] | (pixel[1] << 8));
	}
}

void DemosaicSpan_C(const BayerRows& rows, const GammaCurve& curve, int32_t x0, int32_t x1, uint8_t* argb)
{
	const RowReader in{ rows, curve.maxValue };
	uint8_t* out = argb;
	for (int32_t x = x0; x < x1; x++, out += 4) {
		uint32_t r, g, b;
		uint32_t c = in.At(rows.row, x);
		bool evenCol = (x % 2) == 0;
		if (rows.redRow && evenCol) { // red site
			r = c;
			g = in.Cross(x);
			b = in.Diagonal(x);
		} else if (rows.redRow) { // green on a red row
			r = in.Horizontal(x);
			g = c;
			b = in.Vertical(x);
		} else if (evenCol) { // green on a blue row
			r = in.Vertical(x);
			g = c;
			b = in.Horizontal(x);
		} else { // blue site
			r = in.Diagonal(x);
			g = in.Cross(x);
			b = c;
		}
		out[0] = curve.gamma[b];
		out[1] = curve.gamma[g];
		out[2] = curve.gamma[r];
		out[3] = 255;
	}
}

void DemosaicRow_C(const BayerRows& rows, const GammaCurve& curve, uint8_t* argb)
{
	DemosaicSpan_C(rows, curve, 0, rows.width, argb);
}

} // namespace kernels
} // namespace refengine
