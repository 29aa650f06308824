// The AVX-512 level (F, BW, VL and VBMI): 32 samples per vector, four
// 8-pixel blocks of packed bytes, one per 128-bit lane. The sRGB codes of
// samples of up to 10 bits are looked up with byte permutes in registers
// (the table is 1024 bytes, four pages of 256), which costs far less than
// a gather per sample; deeper samples gather from the table. Compiled with
// -mavx512f -mavx512bw -mavx512vl -mavx512vbmi (this file only).
#if defined(__x86_64__)

// gcc 12's AVX-512 headers pass an undefined vector as the unused source
// of several intrinsics, and then warn about it at every inlined call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <cstring>

#include "GammaTable.h"
#include "KernelLevels.h"
#include "RowLoops.h"

namespace refengine {
namespace kernels {
namespace {

static_assert(kGammaTablePadding >= 3, "a gather reads four bytes at the last entry");

// Samples of up to this many bits take the permuted lookup.
constexpr int kPermutedBits = 10;
constexpr size_t kPermutedEntries = size_t{ 1 } << kPermutedBits;

// The byte indices of a two-source byte permute: index bit 6 picks the
// second source, bits 0 to 5 the byte.
inline __m512i ByteIndices(int (*of)(int))
{
	alignas(64) uint8_t bytes[64];
	for (int i = 0; i < 64; i++)
		bytes[i] = static_cast<uint8_t>(of(i));
	return _mm512_load_si512(bytes);
}

// The codes of the 64 samples in `a` then `b` (32 words each, below
// kPermutedEntries), one byte each, from `table` (kPermutedEntries bytes,
// 64-byte aligned).
inline __m512i PermutedCodes(__m512i a, __m512i b, const uint8_t* table)
{
	// The low and the high byte of each word, a's words first.
	const __m512i lowBytes = ByteIndices([](int i) { return i < 32 ? 2 * i : 64 + 2 * (i - 32); });
	const __m512i highBytes =
		ByteIndices([](int i) { return i < 32 ? 2 * i + 1 : 64 + 2 * (i - 32) + 1; });
	const __m512i low = _mm512_permutex2var_epi8(a, lowBytes, b);
	const __m512i high = _mm512_permutex2var_epi8(a, highBytes, b);
	// Within a page of 256 entries, bit 7 picks its half and the
	// permute reads bits 0 to 6 of `low` (bit 6 picking one of the half's
	// two 64-byte quarters).
	const __mmask64 upperHalf = _mm512_movepi8_mask(low);
	__m512i codes = _mm512_setzero_si512();
	for (int page = 0; page < static_cast<int>(kPermutedEntries / 256); page++) {
		const uint8_t* entries = table + 256 * static_cast<size_t>(page);
		const __m512i lowerCodes = _mm512_permutex2var_epi8(_mm512_load_si512(entries), low,
								    _mm512_load_si512(entries + 64));
		const __m512i upperCodes = _mm512_permutex2var_epi8(
			_mm512_load_si512(entries + 128), low, _mm512_load_si512(entries + 192));
		const __m512i pageCodes = _mm512_mask_blend_epi8(upperHalf, lowerCodes, upperCodes);
		const __mmask64 onPage =
			_mm512_cmpeq_epi8_mask(high, _mm512_set1_epi8(static_cast<char>(page)));
		codes = _mm512_mask_mov_epi8(codes, onPage, pageCodes);
	}
	return codes;
}

// 32 pixels' blue, green and red codes (`redGreen`: red in bytes 0 to 31,
// green in 32 to 63; `blue` in bytes 0 to 31) as BGRA words.
inline void StoreCodes(__m512i redGreen, __m512i blue, uint8_t* argb)
{
	const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xff000000u));
	const __m512i first = ByteIndices([](int i) {
		const int pixel = i / 4, channel = i % 4;
		return channel == 0 ? 64 + pixel : channel == 1 ? 32 + pixel : pixel;
	});
	const __m512i second = ByteIndices([](int i) {
		const int pixel = 16 + i / 4, channel = i % 4;
		return channel == 0 ? 64 + pixel : channel == 1 ? 32 + pixel : pixel;
	});
	_mm512_storeu_si512(argb,
			    _mm512_or_si512(_mm512_permutex2var_epi8(redGreen, first, blue), alpha));
	_mm512_storeu_si512(argb + 64,
			    _mm512_or_si512(_mm512_permutex2var_epi8(redGreen, second, blue), alpha));
}

// The codes gathered from the table, sixteen 32-bit reads at once (the
// table has the bytes past its end that a read of four at its last entry
// needs), and kept to their low byte.
inline void GatherCodes(__m512i r, __m512i g, __m512i b, const uint8_t* gamma, uint8_t* argb)
{
	const __m512i low = _mm512_set1_epi32(0xff);
	const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xff000000u));
	for (int half = 0; half < 2; half++) {
		auto codes = [&](__m512i v) {
			const __m256i words = half == 0 ? _mm512_castsi512_si256(v)
							: _mm512_extracti64x4_epi64(v, 1);
			return _mm512_and_si512(
				_mm512_i32gather_epi32(_mm512_cvtepu16_epi32(words), gamma, 1), low);
		};
		const __m512i word =
			_mm512_or_si512(_mm512_or_si512(codes(b), _mm512_slli_epi32(codes(g), 8)),
					_mm512_or_si512(_mm512_slli_epi32(codes(r), 16), alpha));
		_mm512_storeu_si512(argb + 64 * static_cast<size_t>(half), word);
	}
}

// kPermuted: the gamma table is kPermutedEntries bytes, 64-byte aligned,
// and every sample is below kPermutedEntries.
template <bool kPermuted>
struct Avx512Vec {
	typedef __m512i Type;
	static constexpr int kLanes = 32;
	static constexpr int kBlocks = 4;

	static Type Load(const uint16_t* p) { return _mm512_loadu_si512(p); }
	static void Store(uint16_t* p, Type v) { _mm512_storeu_si512(p, v); }
	static void StoreAligned(uint16_t* p, Type v) { _mm512_store_si512(p, v); }
	static Type LoadBlocks(const uint8_t* p, int blockBytes)
	{
		auto block = [&](int i) {
			return _mm_loadu_si128(reinterpret_cast<const __m128i*>(
				p + static_cast<ptrdiff_t>(i) * blockBytes));
		};
		const __m512i lower =
			_mm512_inserti32x4(_mm512_castsi128_si512(block(0)), block(1), 1);
		return _mm512_inserti32x4(_mm512_inserti32x4(lower, block(2), 2), block(3), 3);
	}
	static Type BroadcastBytes(const uint8_t* bytes)
	{
		return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
	}
	static Type BroadcastWords(const uint16_t* words)
	{
		return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)));
	}
	static Type Splat(uint16_t v) { return _mm512_set1_epi16(static_cast<short>(v)); }
	static Type Shuffle(Type v, Type indices) { return _mm512_shuffle_epi8(v, indices); }
	static Type MulLo(Type a, Type b) { return _mm512_mullo_epi16(a, b); }
	template <int N>
	static Type ShiftLeft(Type v)
	{
		return _mm512_slli_epi16(v, N);
	}
	template <int N>
	static Type ShiftRight(Type v)
	{
		return _mm512_srli_epi16(v, N);
	}
	static Type And(Type a, Type b) { return _mm512_and_si512(a, b); }
	static Type AndNot(Type a, Type b) { return _mm512_andnot_si512(a, b); } // ~a & b
	static Type Xor(Type a, Type b) { return _mm512_xor_si512(a, b); }
	static Type Sub(Type a, Type b) { return _mm512_sub_epi16(a, b); }
	static Type Or(Type a, Type b) { return _mm512_or_si512(a, b); }
	static Type Add(Type a, Type b) { return _mm512_add_epi16(a, b); }
	static Type Average(Type a, Type b) { return _mm512_avg_epu16(a, b); } // (a + b + 1) / 2
	static Type Min(Type a, Type b) { return _mm512_min_epu16(a, b); }
	static Type EvenLanes() { return _mm512_set1_epi32(0xffff); }
	static Type Select(Type mask, Type ifSet, Type ifClear)
	{
		return _mm512_ternarylogic_epi32(mask, ifSet, ifClear, 0xca); // mask ? set : clear
	}
	static void StoreArgb(Type r, Type g, Type b, const uint8_t* gamma, uint8_t* argb)
	{
		if (kPermuted)
			StoreCodes(PermutedCodes(r, g, gamma), PermutedCodes(b, b, gamma), argb);
		else
			GatherCodes(r, g, b, gamma, argb);
	}
};

void DemosaicRowAvx512(const BayerRows& rows, const GammaCurve& curve, uint8_t* argb)
{
	if (curve.bits > kPermutedBits) {
		DemosaicRow<Avx512Vec<false>>(rows, curve, argb);
		return;
	}
	// The table in whole pages, aligned, the entries past its end zero
	// (no sample reaches them): a shallower table is shorter than a page.
	alignas(64) uint8_t pages[kPermutedEntries];
	const size_t entries = size_t{ 1 } << curve.bits;
	std::memcpy(pages, curve.gamma, entries);
	std::memset(pages + entries, 0, kPermutedEntries - entries);
	const GammaCurve permuted{ pages, curve.maxValue, curve.bits };
	DemosaicRow<Avx512Vec<true>>(rows, permuted, argb);
}

} // namespace

const EngineKernels kAvx512Kernels = { "AVX512",
				       kCpuSsse3 | kCpuAvx2 | kCpuAvx512,
				       UnpackRow<Avx512Vec<false>, Raw10Blocks>,
				       UnpackRow<Avx512Vec<false>, Raw12Blocks>,
				       UnpackRow<Avx512Vec<false>, Raw14Blocks>,
				       CopyRaw16,
				       DemosaicRowAvx512 };

} // namespace kernels
} // namespace refengine

#endif
