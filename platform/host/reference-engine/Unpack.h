// Packed Bayer rows to 16-bit samples, bit exact: a sample keeps its value,
// in the low bits of its 16-bit word.
#pragma once

#include <cstdint>

#include "Formats.h"

namespace refengine {

// One row of `width` samples. `src` holds at least MinRowBytes(layout, width).
void UnpackRow(Layout layout, const uint8_t* src, int32_t width, uint16_t* dst);

// The whole image into rows of `dstStride` samples.
void UnpackPlane(const Image& src, uint16_t* dst, size_t dstStride);

} // namespace refengine
