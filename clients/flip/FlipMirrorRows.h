// Row kernels of the in-place image flip, at several instruction set
// levels: plain C everywhere; SSE2, SSSE3 and AVX2 on x86-64; NEON on Arm.
// The level is chosen once, at the first mirror, from what the CPU offers;
// nothing of it runs when the library is loaded. None of the kernels checks
// bounds: the plane loop has settled them for the whole row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CpuFeatures.h"

namespace flipmirror {

// What a level needs of the CPU beyond the target's baseline.
using rp::CpuFeature;
using rp::kCpuAvx2;
using rp::kCpuSsse3;

struct RowKernels {
	const char* name; // "C", "SSE2", "SSSE3", "AVX2" or "NEON"
	uint32_t needs;   // CpuFeature bits

	// Reverses the order of the `count` bytes at `row`.
	void (*reverseRow)(uint8_t* row, size_t count);

	// Swaps the i-th two-byte pair from `near` with the i-th pair counted
	// back from `farEnd`, for i < `pairs`, keeping the byte order inside
	// each pair. The two blocks of 2 * `pairs` bytes must not overlap.
	void (*swapReversedPairs)(uint8_t* near, uint8_t* farEnd, size_t pairs);

	// Exchanges the first `count` bytes of two rows that do not overlap.
	void (*swapRows)(uint8_t* a, uint8_t* b, size_t count);
};

// The plain C kernels, which every level's vector loops fall back to.
void ReverseRow_C(uint8_t* row, size_t count);
void SwapReversedPairs_C(uint8_t* near, uint8_t* farEnd, size_t pairs);
void SwapRows_C(uint8_t* a, uint8_t* b, size_t count);

// Every level this build has, plainest first; `*count` gets their number.
const RowKernels* const* BuiltKernels(size_t* count);

// Whether this CPU can run the kernels of `kernels`.
bool CpuRuns(const RowKernels& kernels);

// The last built level the CPU runs. The first call chooses it; threads
// that make that call at the same time all get the one choice published.
// Allocates nothing and takes no lock.
const RowKernels& ChosenKernels();

// The level chosen so far: null until the first ChosenKernels call.
const RowKernels* KernelsChosenSoFar();

} // namespace flipmirror
