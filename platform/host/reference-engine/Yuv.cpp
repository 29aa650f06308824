/*
 * Moves 4:2:0 pictures between caller-described Image buffers, the tight Planar420 working form
 * and BGRA words, leaving the pixel arithmetic to libyuv. Reading reshapes the working image to
 * the source's size; writing resamples first when the sizes differ, then stores in the
 * destination's layout. The BGRA conversions work on a range of rows, so separate bands of one
 * image can be converted independently as long as each starts on an even row.
 */
#include "Yuv.h"

#include <algorithm>
#include <cstring>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

namespace refengine {

// ChromaWidth() and ChromaHeight() read width and height, which are declared ahead of the planes
// and so are set before the planes are sized. A 5x3 image gets 15 luma bytes and 3x2 = 6 bytes in
// each chroma plane.
Planar420::Planar420(int32_t w, int32_t h)
	: width(w), height(h), y(static_cast<size_t>(w) * h),
	  u(static_cast<size_t>(ChromaWidth()) * ChromaHeight()),
	  v(static_cast<size_t>(ChromaWidth()) * ChromaHeight())
{
}

// The new width and height must be stored first, because the chroma sizes are computed from them.
// Growing a plane can move its memory, so pointers taken from data() earlier must be fetched
// again.
void Planar420::Reshape(int32_t w, int32_t h)
{
	width = w;
	height = h;
	y.resize(static_cast<size_t>(w) * h);
	u.resize(static_cast<size_t>(ChromaWidth()) * ChromaHeight());
	v.resize(static_cast<size_t>(ChromaWidth()) * ChromaHeight());
}

// `out` must be a different object from `image`, since it is reshaped before the source planes are
// read.
void PadToEvenSize(const Planar420& image, Planar420* out)
{
	const int32_t width = image.width;
	const int32_t height = image.height;
	// Adding 1 and clearing the low bit rounds up to even: 5x3 becomes 6x4, while 4 stays 4.
	out->Reshape((width + 1) & ~1, (height + 1) & ~1);
	// An empty image has no last row or column to repeat.
	if (width <= 0 || height <= 0)
		return;
	for (int32_t row = 0; row < out->height; row++) {
		const uint8_t* from =
			image.y.data() + static_cast<size_t>(std::min(row, height - 1)) * width;
		uint8_t* to = out->y.data() + static_cast<size_t>(row) * out->width;
		std::copy(from, from + width, to);
		std::fill(to + width, to + out->width, from[width - 1]);
	}
	// Rounding up leaves the chroma size alone (3x2 for both 5x3 and 6x4), so these copies fill
	// the planes exactly.
	std::copy(image.u.begin(), image.u.end(), out->u.begin());
	std::copy(image.v.begin(), image.v.end(), out->v.begin());
}

void ReadYuv(const Image& src, Planar420* out)
{
	out->Reshape(src.width, src.height);
	int stride = static_cast<int>(src.stride);
	switch (src.layout) {
	case Layout::Nv12:
		libyuv::NV12ToI420(src.data, stride, src.data + src.chromaOffset, stride,
				   out->y.data(), out->width, out->u.data(), out->ChromaWidth(),
				   out->v.data(), out->ChromaWidth(), out->width, out->height);
		break;
	case Layout::Nv21:
		libyuv::NV21ToI420(src.data, stride, src.data + src.chromaOffset, stride,
				   out->y.data(), out->width, out->u.data(), out->ChromaWidth(),
				   out->v.data(), out->ChromaWidth(), out->width, out->height);
		break;
	default: // Y8
		libyuv::CopyPlane(src.data, stride, out->y.data(), out->width, out->width, out->height);
		// Reshape may leave an earlier picture's chroma here, so both planes are overwritten with
		// 128, the zero point of U and V.
		std::fill(out->u.begin(), out->u.end(), 128);
		std::fill(out->v.begin(), out->v.end(), 128);
		break;
	}
}

void ScaleYuv(const Planar420& src, Planar420* out)
{
	libyuv::I420Scale(src.y.data(), src.width, src.u.data(), src.ChromaWidth(), src.v.data(),
			  src.ChromaWidth(), src.width, src.height, out->y.data(), out->width,
			  out->u.data(), out->ChromaWidth(), out->v.data(), out->ChromaWidth(),
			  out->width, out->height, libyuv::kFilterBox);
}

// The result refers to one of the two arguments, so it lasts only as long as that object and
// changes if `scaled` is reused.
const Planar420& SizedYuv(const Planar420& image, int32_t width, int32_t height, Planar420* scaled)
{
	if (image.width == width && image.height == height)
		return image;
	scaled->Reshape(width, height);
	ScaleYuv(image, scaled);
	return *scaled;
}

void WriteYuv(const Planar420& image, const Image& dst, Planar420* scaled)
{
	const Planar420& src = SizedYuv(image, dst.width, dst.height, scaled);
	int stride = static_cast<int>(dst.stride);
	switch (dst.layout) {
	case Layout::Nv12:
		libyuv::I420ToNV12(src.y.data(), src.width, src.u.data(), src.ChromaWidth(),
				   src.v.data(), src.ChromaWidth(), dst.data, stride,
				   dst.data + dst.chromaOffset, stride, src.width, src.height);
		break;
	case Layout::Nv21:
		libyuv::I420ToNV21(src.y.data(), src.width, src.u.data(), src.ChromaWidth(),
				   src.v.data(), src.ChromaWidth(), dst.data, stride,
				   dst.data + dst.chromaOffset, stride, src.width, src.height);
		break;
	default: // Y8
		libyuv::CopyPlane(src.y.data(), src.width, dst.data, stride, src.width, src.height);
		break;
	}
}

Planar420 ArgbToYuv(const uint8_t* argb, int32_t width, int32_t height)
{
	Planar420 out(width, height);
	ArgbRowsToYuv(argb, static_cast<size_t>(width) * 4, 0, height, &out);
	return out;
}

// Two luma rows share one chroma row, hence y0 / 2: with width 6 and y0 = 4, luma starts at byte
// 24 and chroma at 2 * 3 = 6. An odd y0 would land on the chroma row of the band before it.
void ArgbRowsToYuv(const uint8_t* argb, size_t argbStride, int32_t y0, int32_t rows, Planar420* image)
{
	const size_t chromaWidth = static_cast<size_t>(image->ChromaWidth());
	libyuv::ARGBToJ420(argb, static_cast<int>(argbStride),
			   image->y.data() + static_cast<size_t>(y0) * image->width, image->width,
			   image->u.data() + static_cast<size_t>(y0 / 2) * chromaWidth,
			   image->ChromaWidth(),
			   image->v.data() + static_cast<size_t>(y0 / 2) * chromaWidth,
			   image->ChromaWidth(), image->width, rows);
}

void YuvRowsToArgb(const Planar420& image, int32_t y0, int32_t rows, uint8_t* argb, size_t argbStride)
{
	const size_t chromaOffset =
		static_cast<size_t>(y0 / 2) * static_cast<size_t>(image.ChromaWidth());
	libyuv::J420ToARGB(image.y.data() + static_cast<size_t>(y0) * image.width, image.width,
			   image.u.data() + chromaOffset, image.ChromaWidth(),
			   image.v.data() + chromaOffset, image.ChromaWidth(), argb,
			   static_cast<int>(argbStride), image.width, rows);
}

} // namespace refengine
