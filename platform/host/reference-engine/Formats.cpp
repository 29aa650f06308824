#include "Formats.h"

#include "hostplatform/HostBuffers.h"
#include "refengine/ReferenceEngine.h"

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

Layout BayerLayout(int32_t format, int32_t givenRawBppType)
{
	switch (format) {
	case kFormatRaw32:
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
		return format == kFormatRaw37 ? 10 : 16;
	default:
		return 0;
	}
}

size_t MinRowBytes(Layout layout, int32_t width)
{
	size_t w = static_cast<size_t>(width);
	switch (layout) {
	case Layout::Y8:
	case Layout::Jpeg:
		return w;
	case Layout::Nv12:
	case Layout::Nv21:
		return (w + 1) & ~size_t{ 1 };
	case Layout::Raw10:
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

namespace {

// Largest side the engine takes; keeps every size computation far from
// overflow.
constexpr int32_t kMaxSide = 1 << 15;

bool Fits(size_t offset, size_t rows, size_t stride, size_t rowBytes, size_t size)
{
	if (rows == 0)
		return offset <= size;
	size_t end = offset + (rows - 1) * stride + rowBytes;
	return end <= size;
}

} // namespace

uint32_t PlaceImage(const PostprocBuffer& entry, Layout layout, Image* image)
{
	if (layout == Layout::Unsupported)
		return kStatusUnsupported;
	const hostplatform::HostNativeHandle* handle = hostplatform::ResolveHandle(entry.phHandle);
	if (!handle || !handle->addr)
		return kStatusBadBuffer;

	Image img;
	img.layout = layout;
	img.data = static_cast<uint8_t*>(handle->addr);
	img.size = handle->size;
	// A JPEG buffer is only bytes: its entry's width and height describe
	// the buffer's allocation, not an image.
	if (layout == Layout::Jpeg) {
		*image = img;
		return kStatusOk;
	}
	if (entry.width < 1 || entry.height < 1 || entry.width > kMaxSide || entry.height > kMaxSide)
		return kStatusBadBuffer;
	img.width = entry.width;
	img.height = entry.height;

	size_t rowBytes = MinRowBytes(layout, entry.width);
	img.stride = handle->stride > 0 ? static_cast<size_t>(handle->stride) : rowBytes;
	if (img.stride < rowBytes)
		return kStatusBadBuffer;
	size_t rows = static_cast<size_t>(entry.height);
	if (!Fits(0, rows, img.stride, rowBytes, img.size))
		return kStatusBadBuffer;
	if (layout == Layout::Nv12 || layout == Layout::Nv21) {
		size_t scanline =
			handle->height >= entry.height ? static_cast<size_t>(handle->height) : rows;
		img.chromaOffset = img.stride * scanline;
		if (!Fits(img.chromaOffset, (rows + 1) / 2, img.stride, rowBytes, img.size))
			return kStatusBadBuffer;
	}
	*image = img;
	return kStatusOk;
}

} // namespace refengine
