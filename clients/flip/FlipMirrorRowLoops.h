// The loops that every vector level of the flip's row kernels shares,
// written once over a "vector" type V:
//
//   V::kBytes          bytes per vector
//   V::Load(p)         an unaligned load of kBytes bytes
//   V::Store(p, v)     an unaligned store
//   V::Reverse(v)      the vector with its units (bytes or chroma pairs)
//                      in reverse order
//   V::Narrower        the next smaller vector type of the same unit, or
//                      void after the single unit
//
// A kernel file defines RP_FLIP_TARGET (its target attribute, or nothing)
// and then includes this header, so that the loops are compiled for that
// file's instruction set together with its vector types. Everything here
// has internal linkage: no copy built for one instruction set can stand in
// for another at link time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if !defined(RP_FLIP_TARGET)
#error "define RP_FLIP_TARGET before including FlipMirrorRowLoops.h"
#endif

namespace flipmirror {
namespace {

// Gives the `bytes` bytes at `near` the units of the `bytes` bytes that end
// at `farEnd` in reverse order, and those the units of the first block in
// reverse order. The blocks do not overlap; `bytes` is a whole number of
// units. A row reversal is this with the two halves of the row.
template <class V>
RP_FLIP_TARGET inline void SwapReversedBlocks(uint8_t* near, uint8_t* farEnd, size_t bytes)
{
	constexpr size_t n = V::kBytes;
	for (; bytes >= 2 * n; bytes -= 2 * n) {
		farEnd -= 2 * n;
		const auto front0 = V::Load(near);
		const auto front1 = V::Load(near + n);
		const auto back0 = V::Load(farEnd);
		const auto back1 = V::Load(farEnd + n);
		V::Store(near, V::Reverse(back1));
		V::Store(near + n, V::Reverse(back0));
		V::Store(farEnd, V::Reverse(front1));
		V::Store(farEnd + n, V::Reverse(front0));
		near += 2 * n;
	}
	if (bytes >= n) {
		// One to two vectors per block: a vector from each end of each
		// block, overlapping in the middle. Every store writes final
		// bytes, and all loads come first, so the overlap is written
		// twice with the same values.
		uint8_t* const farStart = farEnd - bytes;
		const auto front0 = V::Load(near);
		const auto front1 = V::Load(near + bytes - n);
		const auto back0 = V::Load(farStart);
		const auto back1 = V::Load(farEnd - n);
		V::Store(near, V::Reverse(back1));
		V::Store(near + bytes - n, V::Reverse(back0));
		V::Store(farStart, V::Reverse(front1));
		V::Store(farEnd - n, V::Reverse(front0));
		return;
	}
	if constexpr (!std::is_void<typename V::Narrower>::value)
		SwapReversedBlocks<typename V::Narrower>(near, farEnd, bytes);
}

// Exchanges the `count` bytes at `a` with those at `b`; the two ranges do
// not overlap.
template <class V>
RP_FLIP_TARGET inline void SwapBlocks(uint8_t* a, uint8_t* b, size_t count)
{
	constexpr size_t n = V::kBytes;
	for (; count >= 4 * n; count -= 4 * n, a += 4 * n, b += 4 * n) {
		const auto a0 = V::Load(a);
		const auto a1 = V::Load(a + n);
		const auto a2 = V::Load(a + 2 * n);
		const auto a3 = V::Load(a + 3 * n);
		const auto b0 = V::Load(b);
		const auto b1 = V::Load(b + n);
		const auto b2 = V::Load(b + 2 * n);
		const auto b3 = V::Load(b + 3 * n);
		V::Store(a, b0);
		V::Store(a + n, b1);
		V::Store(a + 2 * n, b2);
		V::Store(a + 3 * n, b3);
		V::Store(b, a0);
		V::Store(b + n, a1);
		V::Store(b + 2 * n, a2);
		V::Store(b + 3 * n, a3);
	}
	for (; count >= 2 * n; count -= n, a += n, b += n) {
		const auto va = V::Load(a);
		const auto vb = V::Load(b);
		V::Store(a, vb);
		V::Store(b, va);
	}
	if (count >= n) {
		// The last one to two vectors, overlapping as above.
		const auto a0 = V::Load(a);
		const auto a1 = V::Load(a + count - n);
		const auto b0 = V::Load(b);
		const auto b1 = V::Load(b + count - n);
		V::Store(a, b0);
		V::Store(a + count - n, b1);
		V::Store(b, a0);
		V::Store(b + count - n, a1);
		return;
	}
	if constexpr (!std::is_void<typename V::Narrower>::value)
		SwapBlocks<typename V::Narrower>(a, b, count);
}

// Scalar "vectors" in general registers, below the smallest real vector.

template <class T>
RP_FLIP_TARGET inline T LoadScalar(const uint8_t* p)
{
	T v;
	std::memcpy(&v, p, sizeof(v));
	return v;
}

template <class T>
RP_FLIP_TARGET inline void StoreScalar(uint8_t* p, T v)
{
	std::memcpy(p, &v, sizeof(v));
}

// The unit itself: one byte, or one chroma pair.
template <class T>
struct Unit {
	static constexpr size_t kBytes = sizeof(T);
	typedef void Narrower;
	RP_FLIP_TARGET static T Load(const uint8_t* p) { return LoadScalar<T>(p); }
	RP_FLIP_TARGET static void Store(uint8_t* p, T v) { StoreScalar(p, v); }
	RP_FLIP_TARGET static T Reverse(T v) { return v; }
};

// Eight bytes reversed by one byte swap.
struct Bytes8 {
	static constexpr size_t kBytes = 8;
	typedef Unit<uint8_t> Narrower;
	RP_FLIP_TARGET static uint64_t Load(const uint8_t* p) { return LoadScalar<uint64_t>(p); }
	RP_FLIP_TARGET static void Store(uint8_t* p, uint64_t v) { StoreScalar(p, v); }
	RP_FLIP_TARGET static uint64_t Reverse(uint64_t v) { return __builtin_bswap64(v); }
};

// Two chroma pairs: a half-word rotation swaps them.
struct Pairs2 {
	static constexpr size_t kBytes = 4;
	typedef Unit<uint16_t> Narrower;
	RP_FLIP_TARGET static uint32_t Load(const uint8_t* p) { return LoadScalar<uint32_t>(p); }
	RP_FLIP_TARGET static void Store(uint8_t* p, uint32_t v) { StoreScalar(p, v); }
	RP_FLIP_TARGET static uint32_t Reverse(uint32_t v) { return (v >> 16) | (v << 16); }
};

// Four chroma pairs: swap the 32-bit halves, then the pairs in each.
struct Pairs4 {
	static constexpr size_t kBytes = 8;
	typedef Pairs2 Narrower;
	RP_FLIP_TARGET static uint64_t Load(const uint8_t* p) { return LoadScalar<uint64_t>(p); }
	RP_FLIP_TARGET static void Store(uint8_t* p, uint64_t v) { StoreScalar(p, v); }
	RP_FLIP_TARGET static uint64_t Reverse(uint64_t v)
	{
		v = (v >> 32) | (v << 32);
		constexpr uint64_t kLow = 0x0000FFFF0000FFFFull;
		return ((v >> 16) & kLow) | ((v & kLow) << 16);
	}
};

// The three kernels of one level over its byte and chroma-pair vectors.
template <class ByteVec, class PairVec, class CopyVec>
struct RowLoops {
	RP_FLIP_TARGET static void ReverseRow(uint8_t* row, size_t count)
	{
		SwapReversedBlocks<ByteVec>(row, row + count, count / 2);
	}

	RP_FLIP_TARGET static void SwapReversedPairs(uint8_t* near, uint8_t* farEnd, size_t pairs)
	{
		SwapReversedBlocks<PairVec>(near, farEnd, 2 * pairs);
	}

	RP_FLIP_TARGET static void SwapRows(uint8_t* a, uint8_t* b, size_t count)
	{
		SwapBlocks<CopyVec>(a, b, count);
	}
};

} // namespace
} // namespace flipmirror
