#include "Jpeg.h"

#include <cstring>

#include <turbojpeg.h>

#include "refengine/ReferenceEngine.h"
#include "resourcepool/CameraBlob.h"

namespace refengine {

JpegEncoder::JpegEncoder() = default;

JpegEncoder::~JpegEncoder()
{
	if (mCompressor)
		tjDestroy(mCompressor);
}

void JpegEncoder::ReserveStream(int32_t width, int32_t height, int subsampling)
{
	const unsigned long bound = tjBufSize(width, height, subsampling);
	if (bound == static_cast<unsigned long>(-1))
		return; // a size TurboJPEG refuses: the encode says why
	if (bound <= mStreamCapacity)
		return;
	mStream.reset(); // the old buffer goes first: the new one is larger
	mStreamCapacity = 0;
	mStream.reset(new unsigned char[bound]);
	mStreamCapacity = bound;
}

JpegOutcome JpegEncoder::Encode(const Planar420& image, bool grayscale, const Image& dst)
{
	JpegOutcome outcome;
	if (!mCompressor)
		mCompressor = tjInitCompress();
	if (!mCompressor) {
		outcome.status = kStatusEncoderFailed;
		outcome.error = tjGetErrorStr();
		return outcome;
	}

	const int subsampling = grayscale ? TJSAMP_GRAY : TJSAMP_420;
	ReserveStream(image.width, image.height, subsampling);
	unsigned char* out = mStream.get();
	unsigned long outSize = mStreamCapacity;
	// The buffer holds the largest stream of the size: the encoder never
	// needs to grow it.
	const int flags = TJFLAG_NOREALLOC;
	int rc;
	if (grayscale) {
		rc = tjCompress2(mCompressor, image.y.data(), image.width, image.width, image.height,
				 TJPF_GRAY, &out, &outSize, TJSAMP_GRAY, kJpegQuality, flags);
	} else {
		// The 4:2:0 encoder reads the luma plane at an even width and
		// height; an odd-sized image is handed over grown to that.
		const bool odd = (image.width | image.height) & 1;
		if (odd)
			PadToEvenSize(image, &mPadded);
		const Planar420& planar = odd ? mPadded : image;
		const unsigned char* planes[3] = { planar.y.data(), planar.u.data(), planar.v.data() };
		const int strides[3] = { planar.width, planar.ChromaWidth(), planar.ChromaWidth() };
		rc = tjCompressFromYUVPlanes(mCompressor, planes, image.width, strides, image.height,
					     TJSAMP_420, &out, &outSize, kJpegQuality, flags);
	}
	if (rc != 0 || !out) {
		outcome.status = kStatusEncoderFailed;
		outcome.error = tjGetErrorStr2(mCompressor);
		return outcome;
	}
	outcome.streamBytes = outSize;
	if (outSize > dst.size || outSize > UINT32_MAX) {
		outcome.status = kStatusJpegTooLarge;
		return outcome;
	}
	std::memcpy(dst.data, out, outSize);
	WriteBlobTrailer(dst, outSize);
	outcome.status = kStatusOk;
	return outcome;
}

bool WriteBlobTrailer(const Image& dst, size_t jpegBytes)
{
	if (dst.size < jpegBytes || dst.size - jpegBytes < sizeof(rp::CameraBlob))
		return false;
	rp::CameraBlob blob;
	std::memset(&blob, 0, sizeof(blob)); // the padding too: the caller sees every byte
	blob.blobId = rp::kCameraBlobIdJpeg;
	blob.blobSizeBytes = static_cast<uint32_t>(jpegBytes);
	// Byte-wise: the buffer's end need not be aligned for the record.
	std::memcpy(dst.data + dst.size - sizeof(blob), &blob, sizeof(blob));
	return true;
}

} // namespace refengine
