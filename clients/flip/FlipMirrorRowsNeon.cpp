// The NEON level (Advanced SIMD is part of every 64-bit Arm core): 16
// bytes from each end of a block per vector, reversed within each 64-bit
// half and then the halves exchanged.
#if defined(__aarch64__) && defined(__ARM_NEON)

#define RP_FLIP_TARGET
#include <arm_neon.h>

#include "FlipMirrorRowLoops.h"
#include "FlipMirrorRowLevels.h"

namespace flipmirror {

namespace {

// Plain 16-byte moves (the row swap), and the base of the two below.
struct NeonVec {
	static constexpr size_t kBytes = 16;
	typedef Bytes8 Narrower;
	static uint8x16_t Load(const uint8_t* p) { return vld1q_u8(p); }
	static void Store(uint8_t* p, uint8x16_t v) { vst1q_u8(p, v); }
};

struct NeonBytes : NeonVec {
	static uint8x16_t Reverse(uint8x16_t v)
	{
		v = vrev64q_u8(v);
		return vextq_u8(v, v, 8);
	}
};

struct NeonPairs : NeonVec {
	typedef Pairs4 Narrower;
	static uint8x16_t Reverse(uint8x16_t v)
	{
		const uint16x8_t w = vrev64q_u16(vreinterpretq_u16_u8(v));
		return vreinterpretq_u8_u16(vextq_u16(w, w, 4));
	}
};

typedef RowLoops<NeonBytes, NeonPairs, NeonVec> NeonLoops;

} // namespace

const RowKernels kNeonRowKernels = { "NEON", 0, NeonLoops::ReverseRow, NeonLoops::SwapReversedPairs,
				     NeonLoops::SwapRows };

} // namespace flipmirror

#endif
