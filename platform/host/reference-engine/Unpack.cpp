/*
 * Turns packed Bayer rows into 16-bit samples with the row kernels ChosenKernels picked for this
 * CPU, a plane being a loop over the single-row entry.
 */
#include "Unpack.h"

#include <cstddef>
#include <cstring>

#include "kernels/RowKernels.h"

namespace refengine {

void UnpackRow(Layout layout, const uint8_t* src, int32_t width, uint16_t* dst)
{
	const kernels::EngineKernels& chosen = kernels::ChosenKernels();
	switch (layout) {
	case Layout::Raw10:
		chosen.unpackRaw10(src, width, dst);
		break;
	case Layout::Raw12:
		chosen.unpackRaw12(src, width, dst);
		break;
	case Layout::Raw14:
		chosen.unpackRaw14(src, width, dst);
		break;
	case Layout::Raw16:
		chosen.unpackRaw16(src, width, dst);
		break;
	// A layout that is not packed Bayer gives a row of zeros, so dst is written in full either
	// way.
	default:
		std::memset(dst, 0, static_cast<size_t>(width) * sizeof(uint16_t));
		break;
	}
}

void UnpackPlane(const Image& src, uint16_t* dst, size_t dstStride)
{
	for (int32_t y = 0; y < src.height; y++)
		UnpackRow(src.layout, src.data + static_cast<size_t>(y) * src.stride, src.width,
			  dst + static_cast<size_t>(y) * dstStride);
}

} // namespace refengine
