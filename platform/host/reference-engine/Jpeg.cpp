/*
 * Compresses a planar 4:2:0 image, or its luma alone, and copies the finished stream to the
 * caller's buffer. The compressor and the stream sit in unique_ptrs that call TurboJPEG's own
 * release functions, so each early return frees them. An outcome carries the encoder's text only
 * when TurboJPEG itself failed.
 */
#include "Jpeg.h"

#include <cstring>
#include <memory>

#include <turbojpeg.h>

#include "refengine/ReferenceEngine.h"

namespace refengine {
namespace {

struct CompressorCloser {
	void operator()(void* handle) const { tjDestroy(handle); }
};
using Compressor = std::unique_ptr<void, CompressorCloser>;

struct StreamFree {
	void operator()(unsigned char* stream) const { tjFree(stream); }
};
using Stream = std::unique_ptr<unsigned char, StreamFree>;

} // namespace

JpegOutcome EncodeJpeg(const Planar420& image, bool grayscale, const Image& dst)
{
	JpegOutcome outcome;
	Compressor compressor(tjInitCompress());
	if (!compressor) {
		outcome.status = kStatusEncoderFailed;
		outcome.error = tjGetErrorStr();
		return outcome;
	}

	// Starting from null lets TurboJPEG allocate the stream, which is why tjFree has to release
	// it.
	unsigned char* out = nullptr;
	unsigned long outSize = 0;
	int rc;
	if (grayscale) {
		rc = tjCompress2(compressor.get(), image.y.data(), image.width, image.width,
				 image.height, TJPF_GRAY, &out, &outSize, TJSAMP_GRAY, kJpegQuality,
				 0);
	} else {
		// The 4:2:0 encoder reads the luma plane at an even width and
		// height; an odd-sized image is handed over grown to that.
		const bool odd = (image.width | image.height) & 1;
		const Planar420 padded = odd ? PaddedToEvenSize(image) : Planar420();
		const Planar420& planar = odd ? padded : image;
		const unsigned char* planes[3] = { planar.y.data(), planar.u.data(), planar.v.data() };
		const int strides[3] = { planar.width, planar.ChromaWidth(), planar.ChromaWidth() };
		// The true size is passed beside the padded strides: a 5x3 image is read from 6x4 planes
		// and still becomes a 5x3 JPEG.
		rc = tjCompressFromYUVPlanes(compressor.get(), planes, image.width, strides,
					     image.height, TJSAMP_420, &out, &outSize, kJpegQuality,
					     0);
	}
	// Owned before rc is tested, so a stream left by a failed call is freed too.
	Stream stream(out);
	if (rc != 0 || !stream) {
		outcome.status = kStatusEncoderFailed;
		outcome.error = tjGetErrorStr2(compressor.get());
		return outcome;
	}
	outcome.streamBytes = outSize;
	// The length is later returned in 32 bits, so a longer stream is refused even where the buffer
	// could hold it.
	if (outSize > dst.size || outSize > UINT32_MAX) {
		outcome.status = kStatusJpegTooLarge;
		return outcome;
	}
	std::memcpy(dst.data, stream.get(), outSize);
	outcome.status = kStatusOk;
	return outcome;
}

} // namespace refengine
