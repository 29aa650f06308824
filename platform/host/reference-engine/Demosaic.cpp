#include "Demosaic.h"

#include <vector>

#include "kernels/GammaTable.h"
#include "kernels/RowKernels.h"

namespace refengine {

void DemosaicRows(const uint16_t* const* bayerRows, int32_t width, int32_t height, int bits,
		  int32_t y0, int32_t y1, uint8_t* argb, size_t argbStride)
{
	const kernels::GammaCurve curve{ kernels::GammaTable(bits), (1u << bits) - 1, bits };
	const kernels::DemosaicRowFn demosaicRow = kernels::ChosenKernels().demosaicRow;
	for (int32_t y = y0; y < y1; y++) {
		// The frame mirrored at its top and bottom edges.
		const int32_t above = y == 0 ? 1 : y - 1;
		const int32_t below = y == height - 1 ? height - 2 : y + 1;
		const kernels::BayerRows rows{ bayerRows[above], bayerRows[y], bayerRows[below],
					       width, (y % 2) == 0 };
		demosaicRow(rows, curve, argb + static_cast<size_t>(y - y0) * argbStride);
	}
}

void DemosaicToArgb(const uint16_t* bayer, int32_t width, int32_t height, int bits, uint8_t* argb)
{
	std::vector<const uint16_t*> rows(static_cast<size_t>(height));
	for (int32_t y = 0; y < height; y++)
		rows[static_cast<size_t>(y)] = bayer + static_cast<ptrdiff_t>(y) * width;
	DemosaicRows(rows.data(), width, height, bits, 0, height, argb, static_cast<size_t>(width) * 4);
}

} // namespace refengine
