#include "FlipMirror.h"

#include <algorithm>
#include <cstdint>

#include "flip/FlipMirrorRows.h"
#include "JpegClient.h"
#include "Log.h"

namespace jpegclient {

namespace {

using flipmirror::RowKernels;

// The image as offsets into the buffer. Everything is 64-bit: a stride of
// up to 2^32 times a scanline of up to 2^32 still fits, so no offset can
// wrap onto another part of the buffer, and every bound below is exact.
struct Image {
	uint8_t* base;
	uint64_t size;   // bufSize: no byte at or past it is touched
	uint64_t width;  // bytes per row in both planes
	uint64_t height; // luma rows; the chroma plane has height / 2
	uint64_t stride;
	uint64_t chromaStart; // stride * scanline
};

Image Describe(const FlipMirrorInfo& info)
{
	Image image;
	image.base = static_cast<uint8_t*>(info.addr);
	image.size = info.bufSize;
	image.width = info.width;
	image.height = info.height;
	image.stride = info.stride ? info.stride : (image.width + 63) & ~uint64_t{ 63 };
	const uint64_t scanline = info.scanline ? info.scanline : info.height;
	image.chromaStart = image.stride * scanline;
	return image;
}

// Luma row: byte k trades with byte width-1-k. The far byte is the one
// that may lie past the end, so with `avail` bytes in reach exactly the
// centred span [width-avail, avail) is reversed.
void MirrorLumaRow(const RowKernels& kernels, uint8_t* row, uint64_t width, uint64_t avail)
{
	if (avail >= width) {
		kernels.reverseRow(row, width);
	} else if (2 * avail > width) {
		const uint64_t lo = width - avail;
		kernels.reverseRow(row + lo, avail - lo);
	}
}

// Chroma row: for each even j below width/2, byte j trades with byte
// width-2-j and then byte j+1 with byte width-1-j, which reverses the
// order of the pairs. For an odd width the far pairs sit one byte to the
// right of the near ones; when width % 4 == 3 the last j meets its far
// pair in the middle of the row (j+1 == width-2-j), and the two swaps in
// turn rotate those three bytes left by one.
void MirrorChromaRow(const RowKernels& kernels, uint8_t* row, uint64_t width, uint64_t avail)
{
	const uint64_t halfWidth = width / 2;
	uint64_t first = 0; // first even j whose two swaps both stay in reach
	if (avail < width) {
		// j's first swap reaches width-2-j, its second width-1-j: with
		// t = width-avail, both are in reach from j = t, the first
		// alone at j = t-1.
		const uint64_t t = width - avail;
		if (t & 1) {
			if (t - 1 < halfWidth)
				std::swap(row[t - 1], row[avail - 1]);
			first = t + 1;
		} else {
			first = t;
		}
	}

	// The j whose pairs do not meet: 2j + 3 < width.
	if (width >= 2 * first + 4) {
		const uint64_t pairs = (width - 4 - 2 * first) / 4 + 1;
		kernels.swapReversedPairs(row + first, row + width - first, pairs);
	}

	if (width % 4 != 3)
		return;
	const uint64_t middle = (width - 3) / 2;
	if (middle >= first) {
		const uint8_t t = row[middle];
		row[middle] = row[middle + 1];
		row[middle + 1] = row[middle + 2];
		row[middle + 2] = t;
	}
}

// Luma planes larger than this come from memory rather than the caches.
// The mirror walks each row from both ends at once and the flip walks the
// bottom rows upwards, which the hardware prefetchers pick up late; for
// such images the next row (the mirror) or the next bottom row (the flip)
// is asked for while this one is done. In the caches the prefetches only
// cost (bench/flip_bench measures both sides).
constexpr uint64_t kPrefetchAbove = uint64_t{ 8 } << 20;
constexpr uint64_t kCacheLine = 64;

bool ComesFromMemory(const Image& image)
{
	return std::min(image.size, image.stride * image.height) > kPrefetchAbove;
}

// The `bytes` bytes at `p` are about to be written. Always inlined: g++
// finds a function of nothing but prefetches free of effects and drops
// the calls to it.
[[gnu::always_inline]] inline void PrefetchForWrite(const uint8_t* p, uint64_t bytes)
{
	for (uint64_t i = 0; i < bytes; i += kCacheLine)
		__builtin_prefetch(p + i, 1, 3);
}

// The row at `start`, as far as it is in the buffer.
[[gnu::always_inline]] inline void PrefetchRow(const Image& image, uint64_t start)
{
	if (start < image.size)
		PrefetchForWrite(image.base + start, std::min(image.width, image.size - start));
}

void MirrorLeftRight(const RowKernels& kernels, const Image& image)
{
	const bool prefetch = ComesFromMemory(image);
	for (uint64_t y = 0; y < image.height; ++y) {
		const uint64_t start = y * image.stride;
		if (start >= image.size)
			break;
		if (prefetch)
			PrefetchRow(image, start + image.stride);
		MirrorLumaRow(kernels, image.base + start, image.width, image.size - start);
	}

	if (image.chromaStart >= image.size)
		return;
	const uint64_t chromaRows = image.height / 2;
	for (uint64_t c = 0; c < chromaRows; ++c) {
		const uint64_t start = image.chromaStart + c * image.stride;
		if (start >= image.size)
			break;
		if (prefetch)
			PrefetchRow(image, start + image.stride);
		MirrorChromaRow(kernels, image.base + start, image.width, image.size - start);
	}
}

// First pair index r of rows (r, rows-1-r) whose far row starts inside
// the `reach` bytes from the first row: (rows-1-r) * stride < reach.
uint64_t FirstPairInReach(uint64_t rows, uint64_t stride, uint64_t reach)
{
	const uint64_t farRows = (reach - 1) / stride; // reach >= 1, stride >= 1
	return rows - 1 > farRows ? rows - 1 - farRows : 0;
}

// Swaps rows r and rows-1-r of the plane at `plane` for r < rows/2, byte
// x only where the far row's byte x is in reach. Rows further apart than
// their width never share a byte, so whole rows can be swapped.
void FlipRows(const RowKernels& kernels, uint8_t* plane, uint64_t rows, uint64_t width,
	      uint64_t stride, uint64_t reach, bool prefetch)
{
	for (uint64_t r = FirstPairInReach(rows, stride, reach); r < rows / 2; ++r) {
		const uint64_t far = (rows - 1 - r) * stride;
		if (prefetch && r + 1 < rows / 2)
			PrefetchForWrite(plane + far - stride, std::min(width, reach - (far - stride)));
		kernels.swapRows(plane + r * stride, plane + far, std::min(width, reach - far));
	}
}

// Rows closer than their width overlap, so the result depends on the
// order of the swaps: keep it, columns outer.
void FlipOverlappingRows(uint8_t* plane, uint64_t rows, uint64_t width, uint64_t stride, uint64_t reach)
{
	const uint64_t firstPair = FirstPairInReach(rows, stride, reach);
	const uint64_t columns = std::min(width, reach);
	for (uint64_t x = 0; x < columns; ++x) {
		for (uint64_t r = firstPair; r < rows / 2; ++r) {
			const uint64_t far = (rows - 1 - r) * stride + x;
			if (far < reach)
				std::swap(plane[r * stride + x], plane[far]);
		}
	}
}

void FlipPlane(const RowKernels& kernels, uint8_t* plane, uint64_t rows, uint64_t width,
	       uint64_t stride, uint64_t reach, bool prefetch)
{
	if (rows < 2)
		return;
	if (stride >= width)
		FlipRows(kernels, plane, rows, width, stride, reach, prefetch);
	else
		FlipOverlappingRows(plane, rows, width, stride, reach);
}

void FlipTopBottom(const RowKernels& kernels, const Image& image)
{
	const bool prefetch = ComesFromMemory(image);
	FlipPlane(kernels, image.base, image.height, image.width, image.stride, image.size, prefetch);
	// The chroma rows swap only from four luma rows on (two chroma rows).
	if (image.height >= 4 && image.chromaStart < image.size)
		FlipPlane(kernels, image.base + image.chromaStart, image.height / 2, image.width,
			  image.stride, image.size - image.chromaStart, prefetch);
}

} // namespace

void MirrorImage(const FlipMirrorInfo& info, const RowKernels& kernels)
{
	const Image image = Describe(info);
	if (image.width == 0 || image.height == 0 || image.size == 0)
		return;
	if (info.rotation == rp::kRotation0 || info.rotation == rp::kRotation180)
		MirrorLeftRight(kernels, image);
	else
		FlipTopBottom(kernels, image);
}

int FlipMirror(FlipMirrorInfo* info)
{
	if (!info)
		return 0;
	RP_LOG(rp::kLogDebug, kTag, kFlipFmt, static_cast<int>(info->width),
	       static_cast<int>(info->height), static_cast<unsigned>(info->flipMirror),
	       info->rotation);
	if (info->flipMirror != rp::kFlipMirrorOff && info->addr)
		MirrorImage(*info, flipmirror::ChosenKernels());
	return 0;
}

} // namespace jpegclient
