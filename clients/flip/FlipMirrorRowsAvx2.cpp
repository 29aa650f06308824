// The AVX2 level: 32 bytes from each end of a block per vector, reversed
// by a byte shuffle within each 128-bit lane and a swap of the two lanes.
// Compiled for AVX2 function by function, so the rest of the library still
// runs on any x86-64 CPU; the tails below 32 bytes use the SSSE3 vectors in
// their VEX form.
#if defined(__x86_64__)

#define RP_FLIP_TARGET __attribute__((target("avx2")))
#include <immintrin.h>

#include "FlipMirrorRowLoops.h"
#include "FlipMirrorRowLevels.h"
#include "FlipMirrorSsse3Vectors.h"

namespace flipmirror {

namespace {

// Plain 32-byte moves (the row swap), and the base of the two below.
struct Avx2Vec {
	static constexpr size_t kBytes = 32;
	typedef Ssse3Vec Narrower;
	RP_FLIP_TARGET static __m256i Load(const uint8_t* p)
	{
		return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
	}
	RP_FLIP_TARGET static void Store(uint8_t* p, __m256i v)
	{
		_mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
	}
	RP_FLIP_TARGET static __m256i SwapLanes(__m256i v)
	{
		return _mm256_permute4x64_epi64(v, _MM_SHUFFLE(1, 0, 3, 2));
	}
};

struct Avx2Bytes : Avx2Vec {
	typedef Ssse3Bytes Narrower;
	RP_FLIP_TARGET static __m256i Reverse(__m256i v)
	{
		const __m256i reverseInLane =
			_mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15,
					 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
		return SwapLanes(_mm256_shuffle_epi8(v, reverseInLane));
	}
};

struct Avx2Pairs : Avx2Vec {
	typedef Ssse3Pairs Narrower;
	RP_FLIP_TARGET static __m256i Reverse(__m256i v)
	{
		const __m256i reversePairsInLane =
			_mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14,
					 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
		return SwapLanes(_mm256_shuffle_epi8(v, reversePairsInLane));
	}
};

typedef RowLoops<Avx2Bytes, Avx2Pairs, Avx2Vec> Avx2Loops;

} // namespace

const RowKernels kAvx2RowKernels = { "AVX2", kCpuSsse3 | kCpuAvx2, Avx2Loops::ReverseRow,
				     Avx2Loops::SwapReversedPairs, Avx2Loops::SwapRows };

} // namespace flipmirror

#endif
