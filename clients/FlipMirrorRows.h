// Row kernels of the in-place image flip. Each has a plain C version; the
// unsuffixed name is the one the build chose for the target (SSE2 on
// x86-64, NEON on Arm, otherwise the C version). None of them checks
// bounds: the plane loop has settled them for the whole row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace flipmirror {

// Reverses the order of the `count` bytes at `row`.
void ReverseRow(uint8_t* row, size_t count);
void ReverseRow_C(uint8_t* row, size_t count);

// Swaps the i-th two-byte pair from `near` with the i-th pair counted back
// from `farEnd`, for i < `pairs`, keeping the byte order inside each pair.
// The two blocks of 2 * `pairs` bytes must not overlap.
void SwapReversedPairs(uint8_t* near, uint8_t* farEnd, size_t pairs);
void SwapReversedPairs_C(uint8_t* near, uint8_t* farEnd, size_t pairs);

// Exchanges the first `count` bytes of two rows that do not overlap.
void SwapRows(uint8_t* a, uint8_t* b, size_t count);
void SwapRows_C(uint8_t* a, uint8_t* b, size_t count);

// The kernel family the build chose: "SSE2", "NEON" or "C".
const char* KernelName();

} // namespace flipmirror
