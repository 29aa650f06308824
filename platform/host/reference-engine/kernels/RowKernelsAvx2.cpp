// The AVX2 level: 16 samples per vector, two 8-pixel blocks of packed
// bytes, one per 128-bit lane, so that the shuffles stay within their lane.
// Compiled with -mavx2 (this file only).
#if defined(__x86_64__)

#include <immintrin.h>

#include "GammaTable.h"
#include "KernelLevels.h"
#include "RowLoops.h"

namespace refengine {
namespace kernels {
namespace {

static_assert(kGammaTablePadding >= 3, "a gather reads four bytes at the last entry");

struct Avx2Vec {
	typedef __m256i Type;
	static constexpr int kLanes = 16;
	static constexpr int kBlocks = 2;

	static Type Load(const uint16_t* p)
	{
		return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
	}
	static void Store(uint16_t* p, Type v)
	{
		_mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
	}
	static void StoreAligned(uint16_t* p, Type v)
	{
		_mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
	}
	static Type LoadBlocks(const uint8_t* p, int blockBytes)
	{
		const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
		const __m128i second =
			_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + blockBytes));
		return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
	}
	static Type BroadcastBytes(const uint8_t* bytes)
	{
		return _mm256_broadcastsi128_si256(
			_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
	}
	static Type BroadcastWords(const uint16_t* words)
	{
		return _mm256_broadcastsi128_si256(
			_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)));
	}
	static Type Splat(uint16_t v) { return _mm256_set1_epi16(static_cast<short>(v)); }
	static Type Shuffle(Type v, Type indices) { return _mm256_shuffle_epi8(v, indices); }
	static Type MulLo(Type a, Type b) { return _mm256_mullo_epi16(a, b); }
	template <int N>
	static Type ShiftLeft(Type v)
	{
		return _mm256_slli_epi16(v, N);
	}
	template <int N>
	static Type ShiftRight(Type v)
	{
		return _mm256_srli_epi16(v, N);
	}
	static Type And(Type a, Type b) { return _mm256_and_si256(a, b); }
	static Type AndNot(Type a, Type b) { return _mm256_andnot_si256(a, b); } // ~a & b
	static Type Xor(Type a, Type b) { return _mm256_xor_si256(a, b); }
	static Type Sub(Type a, Type b) { return _mm256_sub_epi16(a, b); }
	static Type Or(Type a, Type b) { return _mm256_or_si256(a, b); }
	static Type Add(Type a, Type b) { return _mm256_add_epi16(a, b); }
	static Type Average(Type a, Type b) { return _mm256_avg_epu16(a, b); } // (a + b + 1) / 2
	static Type Min(Type a, Type b) { return _mm256_min_epu16(a, b); }
	static Type EvenLanes() { return _mm256_set1_epi32(0xffff); }
	static Type Select(Type mask, Type ifSet, Type ifClear)
	{
		return _mm256_blendv_epi8(ifClear, ifSet, mask);
	}
	// The codes gathered from the table, eight 32-bit reads at once (the
	// table has the bytes past its end that a read of four at its last
	// entry needs), and kept to their low byte.
	static void StoreArgb(Type r, Type g, Type b, const uint8_t* gamma, uint8_t* argb)
	{
		const int* table = reinterpret_cast<const int*>(gamma);
		const __m256i low = _mm256_set1_epi32(0xff);
		const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
		for (int half = 0; half < 2; half++) {
			auto codes = [&](Type v) {
				const __m128i words = half == 0 ? _mm256_castsi256_si128(v)
								: _mm256_extracti128_si256(v, 1);
				return _mm256_and_si256(
					_mm256_i32gather_epi32(table, _mm256_cvtepu16_epi32(words), 1),
					low);
			};
			const __m256i word = _mm256_or_si256(
				_mm256_or_si256(codes(b), _mm256_slli_epi32(codes(g), 8)),
				_mm256_or_si256(_mm256_slli_epi32(codes(r), 16), alpha));
			_mm256_storeu_si256(
				reinterpret_cast<__m256i*>(argb + 32 * static_cast<size_t>(half)),
				word);
		}
	}
};

} // namespace

const EngineKernels kAvx2Kernels = KernelsOf<Avx2Vec>("AVX2", kCpuSsse3 | kCpuAvx2, CopyRaw16);

} // namespace kernels
} // namespace refengine

#endif
