// JPEG encoding through TurboJPEG. The stream is built in the encoder's own
// memory and copied out only when it fits, so an output buffer that is too
// small is never written past.
#pragma once

#include <cstdint>

#include "Formats.h"
#include "Yuv.h"

namespace refengine {

// Encodes `image` (its luma only when `grayscale`) into `dst`, a JPEG
// buffer. On success `*bytes` is the stream's length. Returns a status.
uint32_t EncodeJpeg(const Planar420& image, bool grayscale, const Image& dst, uint32_t* bytes);

} // namespace refengine
