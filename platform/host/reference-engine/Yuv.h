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
	int32_t ChromaWidth() const { return (width + 1) / 2; }
	int32_t ChromaHeight() const { return (height + 1) / 2; }
};

// `image` with its luma plane grown to an even width and height, the last
// column and row repeated into the new ones: what a 4:2:0 JPEG encoder
// reads for an odd size. The chroma planes already cover it. The result's
// width and height are the grown ones.
Planar420 PaddedToEvenSize(const Planar420& image);

// A Y8 source gets neutral chroma.
Planar420 ReadYuv(const Image& src);

// Scaled to `width` x `height` (a copy when the size is the same).
Planar420 ScaleYuv(const Planar420& src, int32_t width, int32_t height);

// Writes `image` into `dst` (Y8 takes the luma only), scaling first when the
// sizes differ.
void WriteYuv(const Planar420& image, const Image& dst);

// From 8-bit BGRA words (libyuv's "ARGB"), full-range BT.601.
Planar420 ArgbToYuv(const uint8_t* argb, int32_t width, int32_t height);

} // namespace refengine
