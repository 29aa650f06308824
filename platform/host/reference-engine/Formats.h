// What an engine format code means on the host, and where an image of that
// format lies inside a registered buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PostprocRecords.h"
#include "hostplatform/HostBuffers.h"

namespace refengine {

enum class Layout {
	Unsupported,
	Y8,
	Nv12,
	Nv21,
	Raw10, // MIPI: 4 pixels in 5 bytes
	Raw12, // MIPI: 2 pixels in 3 bytes
	Raw14, // MIPI: 4 pixels in 7 bytes
	Raw16, // 16-bit little-endian samples
	Jpeg,
};

bool IsYuv(Layout layout);
bool IsBayer(Layout layout);

// Layout of a YUV or JPEG code (Unsupported for anything else).
Layout PixelLayout(int32_t format);

// A YUV code that names no chroma order of its own (265, and IPE
// streaming's 34 and 35): NV21, unless the buffer says what it holds.
bool IsGenericYuv(int32_t format);

// What a registered buffer's description says, as a layout
// (Unsupported when it says nothing).
Layout DescribedLayout(const hostplatform::BufferDescription& description);

// "NV12", "RAW10", ...
const char* LayoutName(Layout layout);

// Layout of a Bayer input code; `givenRawBppType` refines code 32.
Layout BayerLayout(int32_t format, int32_t givenRawBppType);

// Significant bits of a Bayer sample; code 37 carries 10 in 16-bit words.
int BayerBits(int32_t format, int32_t givenRawBppType);

// Bytes one row of `width` pixels takes at the tightest pitch.
size_t MinRowBytes(Layout layout, int32_t width);

// An image placed in its buffer: the pixels are the caller's, the engine
// only borrows them for one request.
struct Image {
	Layout layout = Layout::Unsupported;
	int32_t width = 0;
	int32_t height = 0;
	uint8_t* data = nullptr;
	size_t size = 0;         // bytes of the buffer
	size_t stride = 0;       // bytes from one row to the next (both YUV planes)
	size_t chromaOffset = 0; // NV12/NV21: where the interleaved chroma starts
};

} // namespace refengine
