// YUV work through libyuv: reading Y8/NV12/NV21 into planar 4:2:0,
// scaling, writing back, and the gray-world white balance.
#pragma once

#include <cstdint>
#include <vector>

#include "Formats.h"

namespace refengine {

// A 4:2:0 image with three tight planes, the engine's working form.
struct Planar420 {
	int32_t width = 0;
	int32_t height = 0;
	std::vector<uint8_t> y;
	std::vector<uint8_t> u;
	std::vector<uint8_t> v;

	Planar420() = default;
	Planar420(int32_t w, int32_t h);
	// Gives the image a new size, keeping the planes' memory when they
	// are large enough already: a working image that is reshaped per
	// request allocates only when a request is larger than any before it.
	// The pixels are left as they are.
	void Reshape(int32_t w, int32_t h);
	int32_t ChromaWidth() const { return (width + 1) / 2; }
	int32_t ChromaHeight() const { return (height + 1) / 2; }
};

// `image` with its luma plane grown to an even width and height into
// `*out`, the last column and row repeated into the new ones: what a 4:2:0
// JPEG encoder reads for an odd size. The chroma planes already cover it.
// `*out`'s width and height are the grown ones.
void PadToEvenSize(const Planar420& image, Planar420* out);

// `src` into `*out` (reshaped to the source's size); a Y8 source gets
// neutral chroma.
void ReadYuv(const Image& src, Planar420* out);

// `src` scaled to the size `*out` has already.
void ScaleYuv(const Planar420& src, Planar420* out);

// `image` at `width` x `height`: itself when the size is the same, else
// scaled into `*scaled` (reshaped), which is returned.
const Planar420& SizedYuv(const Planar420& image, int32_t width, int32_t height, Planar420* scaled);

// Writes `image` into `dst` (Y8 takes the luma only), scaling first into
// `*scaled` when the sizes differ.
void WriteYuv(const Planar420& image, const Image& dst, Planar420* scaled);

// From 8-bit BGRA words (libyuv's "ARGB"), full-range BT.601.
Planar420 ArgbToYuv(const uint8_t* argb, int32_t width, int32_t height);

// `rows` rows of BGRA words, `argbStride` bytes apart, into rows
// [y0, y0 + rows) of `*image` (its width wide), as ArgbToYuv converts them:
// y0 is even, and so is `rows` unless the band ends the image.
void ArgbRowsToYuv(const uint8_t* argb, size_t argbStride, int32_t y0, int32_t rows, Planar420* image);

// The inverse: rows [y0, y0 + rows) of `image` (y0 even, and `rows` too
// unless they end the image) as BGRA words into `argb`, `argbStride` bytes
// apart, as libyuv's J420ToARGB of the whole image gives them.
void YuvRowsToArgb(const Planar420& image, int32_t y0, int32_t rows, uint8_t* argb, size_t argbStride);

} // namespace refengine
