// 16-byte vectors reversed by one byte shuffle, for the SSSE3 kernels and
// the tails of the AVX2 ones. Included after FlipMirrorRowLoops.h, so that
// they are compiled for the including file's instruction set.
#pragma once

#include <tmmintrin.h>

#include "FlipMirrorRowLoops.h"

namespace flipmirror {
namespace {

// Plain 16-byte moves (the row swap), and the base of the two below.
struct Ssse3Vec {
	static constexpr size_t kBytes = 16;
	typedef Bytes8 Narrower;
	RP_FLIP_TARGET static __m128i Load(const uint8_t* p)
	{
		return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
	}
	RP_FLIP_TARGET static void Store(uint8_t* p, __m128i v)
	{
		_mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
	}
};

struct Ssse3Bytes : Ssse3Vec {
	RP_FLIP_TARGET static __m128i Reverse(__m128i v)
	{
		return _mm_shuffle_epi8(
			v, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
	}
};

struct Ssse3Pairs : Ssse3Vec {
	typedef Pairs4 Narrower;
	RP_FLIP_TARGET static __m128i Reverse(__m128i v)
	{
		return _mm_shuffle_epi8(
			v, _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
	}
};

} // namespace
} // namespace flipmirror
