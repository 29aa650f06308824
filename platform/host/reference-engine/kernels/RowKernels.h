// Row kernels of the reference engine (RAW unpack, demosaic with the sRGB
// curve) at several instruction set levels: plain C everywhere, SSSE3,
// AVX2 and AVX-512 on x86-64, NEON on 64-bit Arm. The C kernels are the definitions;
// every faster level gives the same bytes. The level is chosen at the
// first call that needs one, from what the CPU offers; nothing runs at
// load. The plane loops in Unpack.cpp and Demosaic.cpp settle bounds and
// the frame's top and bottom edges and call a kernel once per row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CpuFeatures.h"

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
// maxValue; `gamma` (GammaTable(bits), readable kGammaTablePadding bytes
// past its end) maps a sample to its 8-bit code.
struct GammaCurve {
	const uint8_t* gamma;
	uint32_t maxValue;
	int bits;
};

// `width` samples from a packed row that holds at least the row's bytes at
// the tightest pitch (a last partial group counts whole); a sample keeps
// its value, in the low bits of its word.
typedef void (*UnpackRowFn)(const uint8_t* src, int32_t width, uint16_t* dst);

// Bilinear demosaic of one row into `width` BGRA words at `argb` (any
// alignment), the row's ends mirrored as the frame's edges are.
typedef void (*DemosaicRowFn)(const BayerRows& rows, const GammaCurve& curve, uint8_t* argb);

// What a level needs of the CPU beyond the target's baseline.
using rp::CpuFeature;
using rp::kCpuAvx2;
using rp::kCpuAvx512;
using rp::kCpuSsse3;

struct EngineKernels {
	const char* name;        // "C", "SSSE3", "AVX2", "AVX512" or "NEON"
	uint32_t needs;          // CpuFeature bits
	UnpackRowFn unpackRaw10; // MIPI: 4 pixels in 5 bytes
	UnpackRowFn unpackRaw12; // MIPI: 2 pixels in 3 bytes
	UnpackRowFn unpackRaw14; // MIPI: 4 pixels in 7 bytes
	UnpackRowFn unpackRaw16; // little-endian 16-bit words
	DemosaicRowFn demosaicRow;
};

// The C kernels, which the vector loops also use for a row's ends.
void UnpackRaw10_C(const uint8_t* src, int32_t width, uint16_t* dst);
void UnpackRaw12_C(const uint8_t* src, int32_t width, uint16_t* dst);
void UnpackRaw14_C(const uint8_t* src, int32_t width, uint16_t* dst);
void UnpackRaw16_C(const uint8_t* src, int32_t width, uint16_t* dst);
void DemosaicRow_C(const BayerRows& rows, const GammaCurve& curve, uint8_t* argb);
// Pixels [x0, x1) of the row only, to `argb` (pixel x0's word).
void DemosaicSpan_C(const BayerRows& rows, const GammaCurve& curve, int32_t x0, int32_t x1,
		    uint8_t* argb);

// Every level this build has, plainest first; `*count` gets their number.
const EngineKernels* const* BuiltKernels(size_t* count);

// Whether this CPU can run the kernels of `kernels`.
bool CpuRuns(const EngineKernels& kernels);

// The last built level the CPU runs. The first call chooses it; threads
// that make that call at the same time all get the one choice published.
// Allocates nothing and takes no lock.
const EngineKernels& ChosenKernels();

} // namespace kernels
} // namespace refengine
