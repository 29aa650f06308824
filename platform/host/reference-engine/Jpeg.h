// JPEG encoding through TurboJPEG. The stream is built in the encoder's own
// memory and copied out only when it fits, so an output buffer that is too
// small is never written past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Formats.h"
#include "Yuv.h"

namespace refengine {

struct JpegOutcome {
	uint32_t status = 0;    // a status of the engine
	size_t streamBytes = 0; // the stream's length, also when it did not fit
	std::string error;      // the encoder's reason when it refused
};

// Encodes `image` (its luma only when `grayscale`) into `dst`, a JPEG
// buffer.
JpegOutcome EncodeJpeg(const Planar420& image, bool grayscale, const Image& dst);

} // namespace refengine
