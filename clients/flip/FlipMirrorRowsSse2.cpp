// The SSE2 level, the x86-64 baseline. SSE2 has no byte shuffle: the luma
// rows are reversed with 64-bit byte swaps in general registers, which beat
// the six-instruction vector sequence; the chroma pairs with three word
// shuffles per 16 bytes.
#if defined(__x86_64__)

#define RP_FLIP_TARGET
#include <emmintrin.h>

#include "FlipMirrorRowLoops.h"
#include "FlipMirrorRowLevels.h"

namespace flipmirror {

namespace {

// Sixteen bytes as two 64-bit words: reversed by swapping the words and
// the bytes of each.
struct Sse2Bytes {
	struct Vec {
		uint64_t low;
		uint64_t high;
	};
	static constexpr size_t kBytes = 16;
	typedef Bytes8 Narrower;
	static Vec Load(const uint8_t* p) { return { Bytes8::Load(p), Bytes8::Load(p + 8) }; }
	static void Store(uint8_t* p, Vec v)
	{
		Bytes8::Store(p, v.low);
		Bytes8::Store(p + 8, v.high);
	}
	static Vec Reverse(Vec v) { return { Bytes8::Reverse(v.high), Bytes8::Reverse(v.low) }; }
};

// Plain 16-byte moves (the row swap), and the chroma pairs.
struct Sse2Vec {
	static constexpr size_t kBytes = 16;
	typedef Bytes8 Narrower;
	static __m128i Load(const uint8_t* p)
	{
		return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
	}
	static void Store(uint8_t* p, __m128i v)
	{
		_mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
	}
};

struct Sse2Pairs : Sse2Vec {
	typedef Pairs4 Narrower;
	static __m128i Reverse(__m128i v)
	{
		v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
		v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
		return _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
	}
};

typedef RowLoops<Sse2Bytes, Sse2Pairs, Sse2Vec> Sse2Loops;

} // namespace

const RowKernels kSse2RowKernels = { "SSE2", 0, Sse2Loops::ReverseRow, Sse2Loops::SwapReversedPairs,
				     Sse2Loops::SwapRows };

} // namespace flipmirror

#endif
