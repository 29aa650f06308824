// The NEON level: 8 samples per vector; table lookups place the packed
// bytes of a block in their lanes (an index of 0x80 gives a zero byte).
// NEON is part of the 64-bit Arm baseline: no flags of its own.
#if defined(__aarch64__) && defined(__ARM_NEON)

#include <arm_neon.h>

#include "KernelLevels.h"
#include "RowLoops.h"

namespace refengine {
namespace kernels {
namespace {

struct NeonVec {
	typedef uint16x8_t Type;
	static constexpr int kLanes = 8;
	static constexpr int kBlocks = 1;

	static Type Load(const uint16_t* p) { return vld1q_u16(p); }
	static void Store(uint16_t* p, Type v) { vst1q_u16(p, v); }
	static void StoreAligned(uint16_t* p, Type v) { vst1q_u16(p, v); }
	static Type LoadBlocks(const uint8_t* p, int) { return vreinterpretq_u16_u8(vld1q_u8(p)); }
	static Type BroadcastBytes(const uint8_t* bytes)
	{
		return vreinterpretq_u16_u8(vld1q_u8(bytes));
	}
	static Type BroadcastWords(const uint16_t* words) { return vld1q_u16(words); }
	static Type Splat(uint16_t v) { return vdupq_n_u16(v); }
	static Type Shuffle(Type v, Type indices)
	{
		return vreinterpretq_u16_u8(
			vqtbl1q_u8(vreinterpretq_u8_u16(v), vreinterpretq_u8_u16(indices)));
	}
	static Type MulLo(Type a, Type b) { return vmulq_u16(a, b); }
	template <int N>
	static Type ShiftLeft(Type v)
	{
		return vshlq_n_u16(v, N);
	}
	template <int N>
	static Type ShiftRight(Type v)
	{
		return vshrq_n_u16(v, N);
	}
	static Type Or(Type a, Type b) { return vorrq_u16(a, b); }
	static Type Add(Type a, Type b) { return vaddq_u16(a, b); }
	static Type Average(Type a, Type b) { return vrhaddq_u16(a, b); } // (a + b + 1) / 2
	static Type Min(Type a, Type b) { return vminq_u16(a, b); }
	static Type EvenLanes() { return vreinterpretq_u16_u32(vdupq_n_u32(0xffff)); }
	static Type Select(Type mask, Type ifSet, Type ifClear)
	{
		return vbslq_u16(mask, ifSet, ifClear);
	}
};

} // namespace

const EngineKernels kNeonKernels = KernelsOf<NeonVec>("NEON", 0, CopyRaw16);

} // namespace kernels
} // namespace refengine

#endif
