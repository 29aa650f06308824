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

uint32_t EncodeJpeg(const Planar420& image, bool grayscale, const Image& dst, uint32_t* bytes)
{
	Compressor compressor(tjInitCompress());
	if (!compressor)
		return kStatusEncoderFailed;

	unsigned char* out = nullptr;
	unsigned long outSize = 0;
	int rc;
	if (grayscale) {
		rc = tjCompress2(compressor.get(), image.y.data(), image.width, image.width, image.height,
				 TJPF_GRAY, &out, &outSize, TJSAMP_GRAY, kJpegQuality, 0);
	} else {
		const unsigned char* planes[3] = { image.y.data(), image.u.data(), image.v.data() };
		const int strides[3] = { image.width, image.ChromaWidth(), image.ChromaWidth() };
		rc = tjCompressFromYUVPlanes(compressor.get(), planes, image.width, strides, image.height,
					     TJSAMP_420, &out, &outSize, kJpegQuality, 0);
	}
	Stream stream(out);
	if (rc != 0 || !stream)
		return kStatusEncoderFailed;
	if (outSize > dst.size || outSize > UINT32_MAX)
		return kStatusJpegTooLarge;
	std::memcpy(dst.data, stream.get(), outSize);
	*bytes = static_cast<uint32_t>(outSize);
	return kStatusOk;
}

} // namespace refengine
