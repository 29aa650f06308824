// Bayer to colour: bilinear demosaic of an RGGB frame, then the sRGB
// transfer curve, into 8-bit BGRA words (libyuv's "ARGB" byte order).
#pragma once

#include <cstdint>
#include <vector>

namespace refengine {

// The 8-bit value of a linear sample `value` of `bits` significant bits:
// the sRGB curve, rounded.
uint8_t GammaEncode(uint32_t value, int bits);

// `bayer` holds width x height samples (rows of `width`); width and height
// are even and at least 2. `argb` gets width x height pixels, 4 bytes each.
void DemosaicToArgb(const uint16_t* bayer, int32_t width, int32_t height, int bits, uint8_t* argb);

} // namespace refengine
