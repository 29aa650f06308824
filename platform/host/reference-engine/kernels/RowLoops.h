// The vector loops of the unpack and demosaic kernels, written once over a
// vector type: each level's file defines its vector operations (the
// `Vec` parameter below) and instantiates these loops for them.
//
// Only for files compiled for a vector level: everything here is in an
// unnamed namespace, so that no function built for one instruction set
// can be merged at link time with its namesake built for another and then
// run on a CPU without it.
#pragma once

#include <cstring>

#include "RowKernels.h"

namespace refengine {
namespace kernels {
namespace {

// A vector of 8-pixel blocks in each packed layout: where each pixel's
// high byte and low bits lie within the block's bytes (byte shuffles, 0x80
// for a zero byte), and the multiplier that moves a pixel's low bits to the
// top of its 16-bit lane (a per-lane left shift); a right shift by
// kLowShift then leaves them alone at the bottom.
struct Raw10Blocks {
	static constexpr int kBytes = 10; // two groups of 4 pixels
	static constexpr int kHighShift = 2;
	static constexpr int kLowShift = 14;
	static constexpr uint8_t kHigh[16] = { 0, 0x80, 1, 0x80, 2, 0x80, 3, 0x80,
					       5, 0x80, 6, 0x80, 7, 0x80, 8, 0x80 };
	static constexpr uint8_t kLow[16] = { 4, 0x80, 4, 0x80, 4, 0x80, 4, 0x80,
					      9, 0x80, 9, 0x80, 9, 0x80, 9, 0x80 };
	static constexpr uint16_t kMultiplier[8] = { 1 << 14, 1 << 12, 1 << 10, 1 << 8,
						     1 << 14, 1 << 12, 1 << 10, 1 << 8 };
	static size_t RowBytes(int32_t width) { return (static_cast<size_t>(width) + 3) / 4 * 5; }
	static void Tail(const uint8_t* src, int32_t width, uint16_t* dst)
	{
		UnpackRaw10_C(src, width, dst);
	}
};

struct Raw12Blocks {
	static constexpr int kBytes = 12; // four groups of 2 pixels
	static constexpr int kHighShift = 4;
	static constexpr int kLowShift = 12;
	static constexpr uint8_t kHigh[16] = { 0, 0x80, 1, 0x80, 3, 0x80, 4,  0x80,
					       6, 0x80, 7, 0x80, 9, 0x80, 10, 0x80 };
	static constexpr uint8_t kLow[16] = { 2, 0x80, 2, 0x80, 5,  0x80, 5,  0x80,
					      8, 0x80, 8, 0x80, 11, 0x80, 11, 0x80 };
	static constexpr uint16_t kMultiplier[8] = { 1 << 12, 1 << 8, 1 << 12, 1 << 8,
						     1 << 12, 1 << 8, 1 << 12, 1 << 8 };
	static size_t RowBytes(int32_t width) { return (static_cast<size_t>(width) + 1) / 2 * 3; }
	static void Tail(const uint8_t* src, int32_t width, uint16_t* dst)
	{
		UnpackRaw12_C(src, width, dst);
	}
};

// The low bits of a group of four are one 24-bit little-endian stream;
// pixel j's six start at bit 6j, so each lane takes the two bytes that
// hold them.
struct Raw14Blocks {
	static constexpr int kBytes = 14; // two groups of 4 pixels
	static constexpr int kHighShift = 6;
	static constexpr int kLowShift = 10;
	static constexpr uint8_t kHigh[16] = { 0, 0x80, 1, 0x80, 2, 0x80, 3,  0x80,
					       7, 0x80, 8, 0x80, 9, 0x80, 10, 0x80 };
	static constexpr uint8_t kLow[16] = { 4,  5,  4,  5,  5,  6,  6,  0x80,
					      11, 12, 11, 12, 12, 13, 13, 0x80 };
	static constexpr uint16_t kMultiplier[8] = { 1 << 10, 1 << 4, 1 << 6, 1 << 8,
						     1 << 10, 1 << 4, 1 << 6, 1 << 8 };
	static size_t RowBytes(int32_t width) { return (static_cast<size_t>(width) + 3) / 4 * 7; }
	static void Tail(const uint8_t* src, int32_t width, uint16_t* dst)
	{
		UnpackRaw14_C(src, width, dst);
	}
};

// Vec::kBlocks 8-pixel blocks per vector; Vec::LoadBlocks reads 16 bytes
// at the start of each block, so a vector needs
// (kBlocks - 1) * kBytes + 16 bytes in the row from its start. The rest of
// the row, from a group boundary, goes to the C kernel.
template <class Vec, class Blocks>
void UnpackRow(const uint8_t* src, int32_t width, uint16_t* dst)
{
	typedef typename Vec::Type V;
	constexpr int32_t kPixels = 8 * Vec::kBlocks;
	constexpr size_t kStep = static_cast<size_t>(Blocks::kBytes) * Vec::kBlocks;
	constexpr size_t kReach = kStep - Blocks::kBytes + 16;
	const size_t rowBytes = Blocks::RowBytes(width);
	const V high = Vec::BroadcastBytes(Blocks::kHigh);
	const V low = Vec::BroadcastBytes(Blocks::kLow);
	const V multiplier = Vec::BroadcastWords(Blocks::kMultiplier);
	int32_t x = 0;
	size_t offset = 0;
	for (; x + kPixels <= width && offset + kReach <= rowBytes; x += kPixels, offset += kStep) {
		const V bytes = Vec::LoadBlocks(src + offset, Blocks::kBytes);
		const V highBits =
			Vec::template ShiftLeft<Blocks::kHighShift>(Vec::Shuffle(bytes, high));
		const V lowBits = Vec::template ShiftRight<Blocks::kLowShift>(
			Vec::MulLo(Vec::Shuffle(bytes, low), multiplier));
		Vec::Store(dst + x, Vec::Or(highBits, lowBits));
	}
	if (x < width)
		Blocks::Tail(src + offset, width - x, dst + x);
}

// One vector of output pixels from x (even) on; the samples from x - 1 to
// x + kLanes of the three rows lie inside them.
template <class Vec>
void DemosaicBlock(const BayerRows& rows, const GammaCurve& curve, typename Vec::Type maxValue,
		   int32_t x, uint8_t* argb)
{
	typedef typename Vec::Type V;
	auto at = [&](const uint16_t* line, int32_t i) {
		return Vec::Min(Vec::Load(line + i), maxValue);
	};
	const V left = at(rows.row, x - 1), centre = at(rows.row, x), right = at(rows.row, x + 1);
	const V up = at(rows.above, x), down = at(rows.below, x);
	const V two = Vec::Splat(2);
	// Sums of four samples fit 16 bits for samples of up to 14 bits.
	const V cross = Vec::template ShiftRight<2>(
		Vec::Add(Vec::Add(left, right), Vec::Add(Vec::Add(up, down), two)));
	const V diagonal = Vec::template ShiftRight<2>(
		Vec::Add(Vec::Add(at(rows.above, x - 1), at(rows.above, x + 1)),
			 Vec::Add(Vec::Add(at(rows.below, x - 1), at(rows.below, x + 1)), two)));
	const V horizontal = Vec::Average(left, right);
	const V vertical = Vec::Average(up, down);
	const V even = Vec::EvenLanes();
	V r, g, b;
	if (rows.redRow) { // red sites in the even lanes, green in the odd ones
		r = Vec::Select(even, centre, horizontal);
		g = Vec::Select(even, cross, centre);
		b = Vec::Select(even, diagonal, vertical);
	} else { // green sites in the even lanes, blue in the odd ones
		r = Vec::Select(even, vertical, diagonal);
		g = Vec::Select(even, centre, cross);
		b = Vec::Select(even, horizontal, centre);
	}
	alignas(32) uint16_t red[Vec::kLanes], green[Vec::kLanes], blue[Vec::kLanes];
	Vec::StoreAligned(red, r);
	Vec::StoreAligned(green, g);
	Vec::StoreAligned(blue, b);
	const uint8_t* gamma = curve.gamma;
	for (int i = 0; i < Vec::kLanes; i++) {
		const uint32_t word = gamma[blue[i]] | (gamma[green[i]] << 8) |
				      (gamma[red[i]] << 16) | 0xff000000u;
		std::memcpy(argb + 4 * i, &word, 4); // BGRA in memory
	}
}

// The vectors cover the row from x = 2 to its last even block that ends
// before its last sample; the two ends (mirrored neighbours) go to the C
// kernel, as do samples of more than 14 bits.
template <class Vec>
void DemosaicRow(const BayerRows& rows, const GammaCurve& curve, uint8_t* argb)
{
	const int32_t width = rows.width;
	if (curve.bits > 14 || width < Vec::kLanes + 3) {
		DemosaicRow_C(rows, curve, argb);
		return;
	}
	DemosaicSpan_C(rows, curve, 0, 2, argb);
	const typename Vec::Type maxValue = Vec::Splat(static_cast<uint16_t>(curve.maxValue));
	int32_t x = 2;
	for (; x + Vec::kLanes < width; x += Vec::kLanes)
		DemosaicBlock<Vec>(rows, curve, maxValue, x, argb + 4 * static_cast<size_t>(x));
	DemosaicSpan_C(rows, curve, x, width, argb + 4 * static_cast<size_t>(x));
}

template <class Vec>
constexpr EngineKernels KernelsOf(const char* name, uint32_t needs, UnpackRowFn raw16)
{
	return { name,
		 needs,
		 UnpackRow<Vec, Raw10Blocks>,
		 UnpackRow<Vec, Raw12Blocks>,
		 UnpackRow<Vec, Raw14Blocks>,
		 raw16,
		 DemosaicRow<Vec> };
}

// Little-endian 16-bit words are already the samples on a little-endian
// CPU (every CPU with a vector level here): a copy.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "RAW16 rows are copied as they lie");
void CopyRaw16(const uint8_t* src, int32_t width, uint16_t* dst)
{
	std::memcpy(dst, src, 2 * static_cast<size_t>(width));
}

} // namespace
} // namespace kernels
} // namespace refengine
