// The AVX2 level: 16 samples per vector, two 8-pixel blocks of packed
// bytes, one per 128-bit lane, so that the shuffles stay within their lane.
// Compiled with -mavx2 (this file only).
#if defined(__x86_64__)

#include <immintrin.h>

#include "KernelLevels.h"
#include "RowLoops.h"

namespace refengine {
namespace kernels {
namespace {

// The vector operations from which KernelsOf builds this level's row kernels. Lanes are unsigned
// 16-bit samples.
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
	// `p` must be 32-byte aligned; the aligned store faults otherwise.
	static void StoreAligned(uint16_t* p, Type v)
	{
		_mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
	}
	// Reads 16 bytes at each block start, however few the block uses, so blockBytes + 16 bytes
	// must be readable. Eight RAW10 pixels take 10 bytes: the loads cover bytes 0 to 15 and 10 to
	// 25, for 20 bytes of samples.
	static Type LoadBlocks(const uint8_t* p, int blockBytes)
	{
		const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
		const __m128i second =
			_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + blockBytes));
		return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
	}
	// The pattern is repeated in both halves because Shuffle indexes only within its own 128-bit
	// lane.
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
	static Type Or(Type a, Type b) { return _mm256_or_si256(a, b); }
	static Type Add(Type a, Type b) { return _mm256_add_epi16(a, b); }
	static Type Average(Type a, Type b) { return _mm256_avg_epu16(a, b); } // (a + b + 1) / 2
	static Type Min(Type a, Type b) { return _mm256_min_epu16(a, b); }
	// Each 32-bit 0x0000ffff sets the lower of its two 16-bit lanes, so lanes 0, 2, 4 and so on
	// are selected.
	static Type EvenLanes() { return _mm256_set1_epi32(0xffff); }
	// The blend looks at the top bit of each mask byte, so mask lanes must be all ones or all
	// zeros.
	static Type Select(Type mask, Type ifSet, Type ifClear)
	{
		return _mm256_blendv_epi8(ifClear, ifSet, mask);
	}
};

} // namespace

const EngineKernels kAvx2Kernels = KernelsOf<Avx2Vec>("AVX2", kCpuSsse3 | kCpuAvx2, CopyRaw16);

} // namespace kernels
} // namespace refengine

#endif
