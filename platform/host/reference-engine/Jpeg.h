// JPEG encoding through TurboJPEG. The stream is built in the encoder's own
// buffer and copied out only when it fits, so an output buffer that is too
// small is never written past. A JPEG that fits is followed, in the
// buffer's last bytes, by the camera HAL's blob trailer (rp::CameraBlob)
// when the buffer has room for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Formats.h"
#include "Yuv.h"

namespace refengine {

struct JpegOutcome {
	uint32_t status = 0;    // a status of the engine
	size_t streamBytes = 0; // the stream's length, also when it did not fit
	std::string error;      // the encoder's reason when it refused
};

// Keeps its compressor, its stream buffer and its even-sized copy of an
// odd-sized image from one encode to the next: an encode allocates only
// when its image is larger than any before it.
class JpegEncoder
{
public:
	JpegEncoder();
	~JpegEncoder();
	JpegEncoder(const JpegEncoder&) = delete;
	JpegEncoder& operator=(const JpegEncoder&) = delete;

	// Encodes `image` (its luma only when `grayscale`) into `dst`, a JPEG
	// buffer.
	JpegOutcome Encode(const Planar420& image, bool grayscale, const Image& dst);

private:
	// Room for the largest stream of a width x height image.
	void ReserveStream(int32_t width, int32_t height, int subsampling);

	void* mCompressor = nullptr;
	std::unique_ptr<unsigned char[]> mStream;
	size_t mStreamCapacity = 0;
	Planar420 mPadded;
};

// Writes the blob trailer of a `jpegBytes` JPEG at the end of `dst` when
// the buffer has room for it after the JPEG; false when it has not.
bool WriteBlobTrailer(const Image& dst, size_t jpegBytes);

} // namespace refengine
