/*
 * Turns format codes and buffer descriptions into a Layout, and a Layout into row arithmetic, by
 * table-like switches that keep no state. YUV and JPEG codes go through PixelLayout and Bayer
 * codes through BayerLayout; each answers Unsupported for the other's codes, so a caller picks by
 * the kind of image it expects. BayerBits rests on BayerLayout and gives 0 wherever that gives
 * Unsupported.
 */
#include "Formats.h"

namespace refengine {

bool IsYuv(Layout layout)
{
	return layout == Layout::Y8 || layout == Layout::Nv12 || layout == Layout::Nv21;
}

bool IsBayer(Layout layout)
{
	return layout == Layout::Raw10 || layout == Layout::Raw12 || layout == Layout::Raw14 ||
	       layout == Layout::Raw16;
}

Layout PixelLayout(int32_t format)
{
	switch (format) {
	case kFormatYuv54:
		return Layout::Nv12;
	case kFormatYuv265:
	case kFormatStreamingIn35:
	case kFormatStreamingOut34:
		return Layout::Nv21;
	case kFormatY8:
		return Layout::Y8;
	case kFormatJpeg33:
		return Layout::Jpeg;
	default:
		return Layout::Unsupported;
	}
}

bool IsGenericYuv(int32_t format)
{
	return format == kFormatYuv265 || format == kFormatStreamingIn35 ||
	       format == kFormatStreamingOut34;
}

Layout DescribedLayout(const hostplatform::BufferDescription& description)
{
	using hostplatform::BufferLayout;
	switch (description.layout) {
	case BufferLayout::Nv12:
		return Layout::Nv12;
	case BufferLayout::Nv21:
		return Layout::Nv21;
	case BufferLayout::Y8:
		return Layout::Y8;
	case BufferLayout::Raw10:
		return Layout::Raw10;
	case BufferLayout::Raw12:
		return Layout::Raw12;
	case BufferLayout::Raw14:
		return Layout::Raw14;
	case BufferLayout::Raw16:
		return Layout::Raw16;
	case BufferLayout::Jpeg:
		return Layout::Jpeg;
	default:
		return Layout::Unsupported;
	}
}

const char* LayoutName(Layout layout)
{
	switch (layout) {
	case Layout::Y8:
		return "Y8";
	case Layout::Nv12:
		return "NV12";
	case Layout::Nv21:
		return "NV21";
	case Layout::Raw10:
		return "RAW10";
	case Layout::Raw12:
		return "RAW12";
	case Layout::Raw14:
		return "RAW14";
	case Layout::Raw16:
		return "RAW16";
	case Layout::Jpeg:
		return "JPEG";
	default:
		return "an unknown layout";
	}
}

Layout BayerLayout(int32_t format, int32_t givenRawBppType)
{
	switch (format) {
	case kFormatRaw32:
		// Type 0 stands for RAW10 and 10 itself ends up Unsupported. Codes 37 and 38 ignore the
		// type.
		switch (givenRawBppType) {
		case 0:
			return Layout::Raw10;
		case 12:
			return Layout::Raw12;
		case 14:
			return Layout::Raw14;
		case 16:
			return Layout::Raw16;
		default:
			return Layout::Unsupported;
		}
	case kFormatRaw38:
		return Layout::Raw12;
	case kFormatRaw37:
		return Layout::Raw16;
	default:
		return Layout::Unsupported;
	}
}

int BayerBits(int32_t format, int32_t givenRawBppType)
{
	switch (BayerLayout(format, givenRawBppType)) {
	case Layout::Raw10:
		return 10;
	case Layout::Raw12:
		return 12;
	case Layout::Raw14:
		return 14;
	case Layout::Raw16:
		// The layout alone does not settle the depth: code 32 with type 16 is Raw16 too, but with
		// all 16 bits in use.
		return format == kFormatRaw37 ? 10 : 16;
	default:
		return 0;
	}
}

size_t MinRowBytes(Layout layout, int32_t width)
{
	// The width must not be negative, as the cast would wrap it to a huge size.
	size_t w = static_cast<size_t>(width);
	switch (layout) {
	case Layout::Y8:
	case Layout::Jpeg:
		return w;
	case Layout::Nv12:
	case Layout::Nv21:
		// A chroma pair covers two pixels, so an odd width is rounded up: 5 needs 6 bytes.
		return (w + 1) & ~size_t{ 1 };
	case Layout::Raw10:
		// A group that is only begun still takes all its bytes: 6 pixels are (6 + 3) / 4 = 2
		// groups, so 10 bytes.
		return (w + 3) / 4 * 5;
	case Layout::Raw12:
		return (w + 1) / 2 * 3;
	case Layout::Raw14:
		return (w + 3) / 4 * 7;
	case Layout::Raw16:
		return w * 2;
	default:
		return 0;
	}
}

} // namespace refengine
