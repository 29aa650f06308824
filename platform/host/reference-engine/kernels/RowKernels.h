// Row kernels of the reference engine (RAW unpack, demosaic with the sRGB
// curve), each with a plain C version that is its definition. The plane
// loops in Unpack.cpp and Demosaic.cpp settle bounds and edges and call a
// kernel once per row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace refengine {
namespace kernels {

// An output row of an RGGB frame and its neighbours above and below, the
// frame's edges already mirrored (row 1 stands for row -1, row height - 2
// for row height). Every pointer holds `width` samples; width is at least 2.
struct BayerRows {
	const uint16_t* above;
	const uint16_t* row;
	const uint16_t* below;
	int32_t width;
	bool redRow; // red and green sites (an even row), else green and blue
};

// The sRGB curve of `bits`-bit samples: samples above maxValue count as
// maxValue; `gamma` (GammaTable(bits)) maps a sample to its 8-bit code.
struct GammaCurve {
	const uint8_t* gamma;
	uint32_t maxValue;
	int bits;
};

// Bilinear demosaic of one row into `width` BGRA words at `argb`, the row's
// ends mirrored as the frame's edges are.
void DemosaicRow_C(const BayerRows& rows, const GammaCurve& curve, uint8_t* argb);

} // namespace kernels
} // namespace refengine
