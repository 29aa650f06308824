/*
 * Carries pictures between registered buffers and tight 4:2:0 planes, with libyuv doing the
 * conversion and scaling. ReadYuv and ArgbToYuv produce the planar form, and WriteYuv scales it if
 * needed and stores it in the destination's layout. An Image's stride, chroma offset and size are
 * used as given, so it has to be placed and checked before it gets here.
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

// The plane sizes call ChromaWidth and ChromaHeight, so width and height must stay declared before
// the vectors. A 5 x 3 image gets 15 luma bytes and 3 * 2 = 6 in each chroma plane.
Planar420::Planar420(int32_t w, int32_t h)
	: width(w), height(h), y(static_cast<size_t>(w) * h),
	  u(static_cast<size_t>(ChromaWidth()) * ChromaHeight()),
	  v(static_cast<size_t>(ChromaWidth()) * ChromaHeight())
{
}

Planar420 PaddedToEvenSize(const Planar420& image)
{
	const int32_t width = image.width;
	const int32_t height = image.height;
	// An empty image has no last column or row to repeat, and the loop would read outside its
	// plane.
	if (width <= 0 || height <= 0)
		return image;
	Planar420 out((width + 1) & ~1, (height + 1) & ~1);
	for (int32_t row = 0; row < out.height; row++) {
		// Rows past the end read the last real row again.
		const uint8_t* from =
			image.y.data() + static_cast<size_t>(std::min(row, height - 1)) * width;
		uint8_t* to = out.y.data() + static_cast<size_t>(row) * out.width;
		std::copy(from, from + width, to);
		std::fill(to + width, to + out.width, from[width - 1]);
	}
	// The size of the chroma planes does not change: widths 5 and 6 both have 3 chroma columns.
	out.u = image.u;
	out.v = image.v;
	return out;
}

Planar420 ReadYuv(const Image& src)
{
	Planar420 out(src.width, src.height);
	int stride = static_cast<int>(src.stride);
	switch (src.layout) {
	case Layout::Nv12:
		libyuv::NV12ToI420(src.data, stride, src.data + src.chromaOffset, stride,
				   out.y.data(), out.width, out.u.data(), out.ChromaWidth(),
				   out.v.data(), out.ChromaWidth(), out.width, out.height);
		break;
	case Layout::Nv21:
		libyuv::NV21ToI420(src.data, stride, src.data + src.chromaOffset, stride,
				   out.y.data(), out.width, out.u.data(), out.ChromaWidth(),
				   out.v.data(), out.ChromaWidth(), out.width, out.height);
		break;
	default: // Y8
		libyuv::CopyPlane(src.data, stride, out.y.data(), out.width, out.width, out.height);
		// 128 is the zero point of chroma; the zeros the planes start with would tint the picture
		// strongly.
		std::fill(out.u.begin(), out.u.end(), 128);
		std::fill(out.v.begin(), out.v.end(), 128);
		break;
	}
	return out;
}

Planar420 ScaleYuv(const Planar420& src, int32_t width, int32_t height)
{
	if (src.width == width && src.height == height)
		return src;
	Planar420 out(width, height);
	// The box filter averages source pixels when shrinking, which keeps fine detail from aliasing.
	libyuv::I420Scale(src.y.data(), src.width, src.u.data(), src.ChromaWidth(), src.v.data(),
			  src.ChromaWidth(), src.width, src.height, out.y.data(), out.width,
			  out.u.data(), out.ChromaWidth(), out.v.data(), out.ChromaWidth(),
			  out.width, out.height, libyuv::kFilterBox);
	return out;
}

void WriteYuv(const Planar420& image, const Image& dst)
{
	// Works on a copy even when the sizes match, so `image` is left unchanged.
	const Planar420 src = ScaleYuv(image, dst.width, dst.height);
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
	// J420 is libyuv's full-range form, matching the rest of the engine; the I420 conversion would
	// squeeze luma into the limited range. The source rows must be tight, at 4 bytes per pixel.
	libyuv::ARGBToJ420(argb, width * 4, out.y.data(), out.width, out.u.data(),
			   out.ChromaWidth(), out.v.data(), out.ChromaWidth(), width, height);
	return out;
}

} // namespace refengine
