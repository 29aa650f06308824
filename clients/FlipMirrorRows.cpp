/*
 * Mirrors pixel rows in place by working from both ends towards the middle, or across two rows in
 * step. Each vector kernel runs its widest loop first, then a narrower one where it has one, and
 * passes the moved pointers and the remaining count to a byte loop that finishes the row. Every
 * step loads both sides before it stores either, because each store overwrites bytes the other
 * side still needs. The kernels keep no state, and preprocessor checks settle which set of bodies
 * is built.
 */
#include "FlipMirrorRows.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define RP_FLIP_SSE2 1
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define RP_FLIP_NEON 1
#endif

namespace flipmirror {

namespace {

inline void SwapBytes(uint8_t* a, uint8_t* b)
{
	const uint8_t t = *a;
	*a = *b;
	*b = t;
}

inline void SwapPair(uint8_t* a, uint8_t* b)
{
	SwapBytes(a, b);
	SwapBytes(a + 1, b + 1);
}

// The byte loops below finish what the vector loops leave over; they are
// also the whole of the C kernels.
inline void ReverseTail(uint8_t* lo, uint8_t* hi)
{
	// Zero or one byte left ends the loop, so the middle byte of an odd count stays put: 5 bytes
	// swap 0 with 4 and 1 with 3, and byte 2 is untouched.
	while (hi - lo > 1) {
		--hi;
		SwapBytes(lo, hi);
		++lo;
	}
}

inline void SwapReversedPairsTail(uint8_t* near, uint8_t* farEnd, size_t pairs)
{
	// farEnd points one past the last unswapped pair, so that pair starts at farEnd - 2. Both
	// bytes move together, which turns pairs (1,2) and (3,4) into (3,4) and (1,2).
	for (; pairs; --pairs, near += 2, farEnd -= 2)
		SwapPair(near, farEnd - 2);
}

inline void SwapRowsTail(uint8_t* a, uint8_t* b, size_t count)
{
	for (size_t i = 0; i < count; ++i)
		SwapBytes(a + i, b + i);
}

#if defined(RP_FLIP_SSE2)

// Copying through memcpy allows a row to start at any address; a cast to uint64_t* would need
// alignment and break the aliasing rules.
inline uint64_t Load64(const uint8_t* p)
{
	uint64_t v;
	std::memcpy(&v, p, sizeof(v));
	return v;
}

inline void Store64(uint8_t* p, uint64_t v)
{
	std::memcpy(p, &v, sizeof(v));
}

typedef __m128i Vec;
constexpr size_t kVecBytes = 16;

inline Vec Load(const uint8_t* p)
{
	return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store(uint8_t* p, Vec v)
{
	_mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Reverses the order of the eight 16-bit words (the chroma pairs).
inline Vec ReverseWords(Vec v)
{
	// Words 0 1 2 3 4 5 6 7 become 6 7 4 5 2 3 0 1 here; the two shuffles after it swap the
	// neighbours in each half, giving 7 6 5 4 3 2 1 0.
	v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
	v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
	return _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
}

#elif defined(RP_FLIP_NEON)

typedef uint8x16_t Vec;
constexpr size_t kVecBytes = 16;

inline Vec Load(const uint8_t* p)
{
	return vld1q_u8(p);
}

inline void Store(uint8_t* p, Vec v)
{
	vst1q_u8(p, v);
}

inline Vec ReverseWords(Vec v)
{
	// The first step reverses the words inside each 64-bit half, 3 2 1 0 7 6 5 4, and the extract
	// by 4 words then exchanges the halves.
	const uint16x8_t w = vrev64q_u16(vreinterpretq_u16_u8(v));
	return vreinterpretq_u8_u16(vextq_u16(w, w, 4));
}

// Reverses all 16 bytes in the same two steps as ReverseWords: each half on its own, then the
// halves exchanged.
inline Vec ReverseBytes(Vec v)
{
	v = vrev64q_u8(v);
	return vextq_u8(v, v, 8);
}

#endif

} // namespace

void ReverseRow_C(uint8_t* row, size_t count)
{
	ReverseTail(row, row + count);
}

void SwapReversedPairs_C(uint8_t* near, uint8_t* farEnd, size_t pairs)
{
	SwapReversedPairsTail(near, farEnd, pairs);
}

void SwapRows_C(uint8_t* a, uint8_t* b, size_t count)
{
	SwapRowsTail(a, b, count);
}

#if defined(RP_FLIP_SSE2) || defined(RP_FLIP_NEON)

void ReverseRow(uint8_t* row, size_t count)
{
	uint8_t* lo = row;
	uint8_t* hi = row + count;
#if defined(RP_FLIP_SSE2)
	// Without a byte shuffle in SSE2, a 64-bit byte swap reverses eight
	// bytes in one instruction, which beats the six-instruction vector
	// sequence; 32 bytes from each end per step keep the loads ahead.
	while (static_cast<size_t>(hi - lo) >= 64) {
		hi -= 32;
		const uint64_t f0 = Load64(lo), f1 = Load64(lo + 8);
		const uint64_t f2 = Load64(lo + 16), f3 = Load64(lo + 24);
		const uint64_t b0 = Load64(hi), b1 = Load64(hi + 8);
		const uint64_t b2 = Load64(hi + 16), b3 = Load64(hi + 24);
		// The outermost words trade places: the last eight bytes of the back block, reversed,
		// become the first eight of the front one. With 64 bytes or more left the two 32-byte
		// blocks cannot overlap.
		Store64(lo, __builtin_bswap64(b3));
		Store64(lo + 8, __builtin_bswap64(b2));
		Store64(lo + 16, __builtin_bswap64(b1));
		Store64(lo + 24, __builtin_bswap64(b0));
		Store64(hi, __builtin_bswap64(f3));
		Store64(hi + 8, __builtin_bswap64(f2));
		Store64(hi + 16, __builtin_bswap64(f1));
		Store64(hi + 24, __builtin_bswap64(f0));
		lo += 32;
	}
	// Runs at most once, since the loop above leaves fewer than 64 bytes. A row of 100 bytes takes
	// one 64-byte step, one 32-byte step here, and leaves 4 bytes for the tail.
	while (static_cast<size_t>(hi - lo) >= 32) {
		hi -= 16;
		const uint64_t f0 = Load64(lo);
		const uint64_t f1 = Load64(lo + 8);
		const uint64_t b0 = Load64(hi);
		const uint64_t b1 = Load64(hi + 8);
		Store64(lo, __builtin_bswap64(b1));
		Store64(lo + 8, __builtin_bswap64(b0));
		Store64(hi, __builtin_bswap64(f1));
		Store64(hi + 8, __builtin_bswap64(f0));
		lo += 16;
	}
#else
	// Both loads happen before either store, and the two blocks stay
	// apart while at least two vectors are left.
	while (static_cast<size_t>(hi - lo) >= 2 * kVecBytes) {
		hi -= kVecBytes;
		const Vec front = Load(lo);
		const Vec back = Load(hi);
		Store(lo, ReverseBytes(back));
		Store(hi, ReverseBytes(front));
		lo += kVecBytes;
	}
#endif
	ReverseTail(lo, hi);
}

void SwapReversedPairs(uint8_t* near, uint8_t* farEnd, size_t pairs)
{
	constexpr size_t kPairsPerVec = kVecBytes / 2;
	// Handles 16 pairs a step, then 8, then single pairs: 27 pairs split into 16, 8 and 3. The
	// blocks are taken to be separate, so only the pair count is tested.
	for (; pairs >= 2 * kPairsPerVec; pairs -= 2 * kPairsPerVec) {
		farEnd -= 2 * kVecBytes;
		const Vec front0 = Load(near);
		const Vec front1 = Load(near + kVecBytes);
		const Vec back0 = Load(farEnd);
		const Vec back1 = Load(farEnd + kVecBytes);
		// The vectors cross over as well as being reversed inside: back1, the farthest from the
		// middle, goes to the start of near.
		Store(near, ReverseWords(back1));
		Store(near + kVecBytes, ReverseWords(back0));
		Store(farEnd, ReverseWords(front1));
		Store(farEnd + kVecBytes, ReverseWords(front0));
		near += 2 * kVecBytes;
	}
	for (; pairs >= kPairsPerVec; pairs -= kPairsPerVec) {
		farEnd -= kVecBytes;
		const Vec front = Load(near);
		const Vec back = Load(farEnd);
		Store(near, ReverseWords(back));
		Store(farEnd, ReverseWords(front));
		near += kVecBytes;
	}
	SwapReversedPairsTail(near, farEnd, pairs);
}

void SwapRows(uint8_t* a, uint8_t* b, size_t count)
{
	size_t i = 0;
	// i counts the bytes already exchanged in both rows, so 100 bytes go as 64, then two times 16,
	// then 4 in the tail.
	for (; i + 4 * kVecBytes <= count; i += 4 * kVecBytes) {
		const Vec a0 = Load(a + i);
		const Vec a1 = Load(a + i + kVecBytes);
		const Vec a2 = Load(a + i + 2 * kVecBytes);
		const Vec a3 = Load(a + i + 3 * kVecBytes);
		const Vec b0 = Load(b + i);
		const Vec b1 = Load(b + i + kVecBytes);
		const Vec b2 = Load(b + i + 2 * kVecBytes);
		const Vec b3 = Load(b + i + 3 * kVecBytes);
		Store(a + i, b0);
		Store(a + i + kVecBytes, b1);
		Store(a + i + 2 * kVecBytes, b2);
		Store(a + i + 3 * kVecBytes, b3);
		Store(b + i, a0);
		Store(b + i + kVecBytes, a1);
		Store(b + i + 2 * kVecBytes, a2);
		Store(b + i + 3 * kVecBytes, a3);
	}
	for (; i + kVecBytes <= count; i += kVecBytes) {
		const Vec va = Load(a + i);
		const Vec vb = Load(b + i);
		Store(a + i, vb);
		Store(b + i, va);
	}
	SwapRowsTail(a + i, b + i, count - i);
}

#else

void ReverseRow(uint8_t* row, size_t count)
{
	ReverseRow_C(row, count);
}

void SwapReversedPairs(uint8_t* near, uint8_t* farEnd, size_t pairs)
{
	SwapReversedPairs_C(near, farEnd, pairs);
}

void SwapRows(uint8_t* a, uint8_t* b, size_t count)
{
	SwapRows_C(a, b, count);
}

#endif

const char* KernelName()
{
#if defined(RP_FLIP_SSE2)
	return "SSE2";
#elif defined(RP_FLIP_NEON)
	return "NEON";
#else
	return "C";
#endif
}

} // namespace flipmirror
