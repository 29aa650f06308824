/*
 * Shrinks a JPEG in memory: reads its header, picks a decoding scale from the width, decodes to
 * RGB at that scale and encodes the pixels again. Codec handles and the encoder's buffer belong to
 * unique_ptrs, so every early return releases them.
 */
#include "Thumbnail.h"

#include <memory>

#include <turbojpeg.h>

namespace demo {
namespace {

// unique_ptr skips its deleter for null, so a codec that failed to start needs no special case.
struct HandleCloser {
	void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct BufferFree {
	void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TjBuffer = std::unique_ptr<unsigned char, BufferFree>;

// The largest of the decoder's scales up to 1 that brings `width` to
// `maxWidth` or less; the smallest scale when none does.
tjscalingfactor ScaleFor(int width, int maxWidth)
{
	int count = 0;
	const tjscalingfactor* factors = tjGetScalingFactors(&count);
	tjscalingfactor best = { 1, 8 };
	int bestWidth = 0;
	for (int i = 0; i < count; i++) {
		// Shrinking only: a small picture stays as it is.
		if (factors[i].num > factors[i].denom)
			continue;
		// For width 1000 and maxWidth 240, a scale of 1/4 gives 250 and is too wide, while 1/8
		// gives 125 and fits.
		const int scaled = TJSCALED(width, factors[i]);
		if (scaled <= maxWidth && scaled > bestWidth) {
			best = factors[i];
			bestWidth = scaled;
		}
	}
	return best;
}

} // namespace

bool Thumbnail::Make(const std::vector<uint8_t>& jpeg, int maxWidth, std::vector<uint8_t>* out,
		     std::string* error)
{
	Handle decoder(tjInitDecompress());
	Handle encoder(tjInitCompress());
	if (!decoder || !encoder) {
		*error = "the JPEG codec did not start";
		return false;
	}
	int width = 0, height = 0, subsampling = 0, colourspace = 0;
	unsigned char* source = const_cast<unsigned char*>(jpeg.data());
	const unsigned long size = static_cast<unsigned long>(jpeg.size());
	if (tjDecompressHeader3(decoder.get(), source, size, &width, &height, &subsampling,
				&colourspace) != 0) {
		*error = std::string("not a JPEG: ") + tjGetErrorStr2(decoder.get());
		return false;
	}
	const tjscalingfactor scale = ScaleFor(width, maxWidth);
	const int thumbWidth = TJSCALED(width, scale), thumbHeight = TJSCALED(height, scale);
	// The cast makes the product size_t rather than int. Three bytes a pixel without row padding
	// matches TJPF_RGB and the pitch of 0 below.
	std::vector<unsigned char> rgb(static_cast<size_t>(thumbWidth) * thumbHeight * 3);
	if (tjDecompress2(decoder.get(), source, size, rgb.data(), thumbWidth, 0, thumbHeight,
			  TJPF_RGB, 0) != 0) {
		*error = std::string("cannot decode: ") + tjGetErrorStr2(decoder.get());
		return false;
	}
	unsigned char* encoded = nullptr;
	unsigned long encodedSize = 0;
	const int status = tjCompress2(encoder.get(), rgb.data(), thumbWidth, 0, thumbHeight,
				       TJPF_RGB, &encoded, &encodedSize, TJSAMP_420, 85, 0);
	// Taken over before the status check, so the buffer TurboJPEG allocated is freed on failure
	// too.
	TjBuffer owned(encoded);
	if (status != 0) {
		*error = std::string("cannot encode: ") + tjGetErrorStr2(encoder.get());
		return false;
	}
	out->assign(encoded, encoded + encodedSize);
	return true;
}

} // namespace demo
