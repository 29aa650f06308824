// The SSSE3 level: 8 samples per vector; byte shuffles place the packed
// bytes of a block in their lanes. Compiled with -mssse3 (this file only).
#if defined(__x86_64__)

#include <tmmintrin.h>

#include "KernelLevels.h"
#include "RowLoops.h"

namespace refengine {
namespace kernels {
namespace {

struct Ssse3Vec {
	typedef __m128i Type;
	static constexpr int kLanes = 8;
	static constexpr int kBlocks = 1;

	static Type Load(const uint16_t* p)
	{
		return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
	}
	static void Store(uint16_t* p, Type v)
	{
		_mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
	}
	static void StoreAligned(uint16_t* p, Type v)
	{
		_mm_store_si128(reinterpret_cast<__m128i*>(p), v);
	}
	static Type LoadBlocks(const uint8_t* p, int)
	{
		return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
	}
	static Type BroadcastBytes(const uint8_t* bytes)
	{
		return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
	}
	static Type BroadcastWords(const uint16_t* words)
	{
		return _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
	}
	static Type Splat(uint16_t v) { return _mm_set1_epi16(static_cast<short>(v)); }
	static Type Shuffle(Type v, Type indices) { return _mm_shuffle_epi8(v, indices); }
	static Type MulLo(Type a, Type b) { return _mm_mullo_epi16(a, b); }
	template <int N>
	static Type ShiftLeft(Type v)
	{
		return _mm_slli_epi16(v, N);
	}
	template <int N>
	static Type ShiftRight(Type v)
	{
		return _mm_srli_epi16(v, N);
	}
	static Type Or(Type a, Type b) { return _mm_or_si128(a, b); }
	static Type Add(Type a, Type b) { return _mm_add_epi16(a, b); }
	static Type Average(Type a, Type b) { return _mm_avg_epu16(a, b); } // (a + b + 1) / 2
	// Unsigned minimum without SSE4.1: a less what a exceeds b by.
	static Type Min(Type a, Type b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); }
	static Type EvenLanes() { return _mm_set1_epi32(0xffff); }
	static Type Select(Type mask, Type ifSet, Type ifClear)
	{
		return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
	}
};

} // namespace

const EngineKernels kSsse3Kernels = KernelsOf<Ssse3Vec>("SSSE3", kCpuSsse3, CopyRaw16);

} // namespace kernels
} // namespace refengine

#endif
