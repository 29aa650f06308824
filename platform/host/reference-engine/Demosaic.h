// Bayer to colour: bilinear demosaic of an RGGB frame, then the sRGB
// transfer curve, into 8-bit BGRA words (libyuv's "ARGB" byte order).
#pragma once

#include <cstddef>
#include <cstdint>

namespace refengine {

// The 8-bit value of a linear sample `value` of `bits` significant bits:
// the sRGB curve, rounded.
uint8_t GammaEncode(uint32_t value, int bits);

// Output rows [y0, y1) of a width x height RGGB frame of `bits`-bit samples
// (1 to 16; a sample above the largest `bits`-bit value counts as that
// value). `bayerRows[y]` points at image row y (width samples) and must be
// valid for every y in [max(0, y0 - 1), min(height - 1, y1)]: the frame is
// mirrored at its edges, row 1 standing for row -1 and row height - 2 for
// row height. Width and height are even and at least 2; y1 - y0 >= 2 and
// even unless y1 is height. Row y0 goes to `argb`, the next ones
// `argbStride` bytes apart, width BGRA words each.
void DemosaicRows(const uint16_t* const* bayerRows, int32_t width, int32_t height, int bits,
		  int32_t y0, int32_t y1, uint8_t* argb, size_t argbStride);

// `bayer` holds width x height samples (rows of `width`); width and height
// are even and at least 2. `argb` gets width x height pixels, 4 bytes each.
// Allocates the row table.
void DemosaicToArgb(const uint16_t* bayer, int32_t width, int32_t height, int bits, uint8_t* argb);

} // namespace refengine
