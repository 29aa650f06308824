#include "Pipelines.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "Demosaic.h"
#include "Formats.h"
#include "Jpeg.h"
#include "Unpack.h"
#include "WhiteBalance.h"
#include "Yuv.h"
#include "refengine/ReferenceEngine.h"

namespace refengine {
namespace {

int32_t GivenRawBpp(int32_t sessionType, const void* privateData)
{
	if (!privateData)
		return 0;
	switch (sessionType) {
	case kSessionBayerToYuv: {
		Raw2yuvPrivate block;
		std::memcpy(&block, privateData, sizeof(block));
		return block.givenRawBppType;
	}
	case kSessionRawUnpack:
	case kSessionRawUnpackWithCompletion: {
		RawUnpackPrivate block;
		std::memcpy(&block, privateData, sizeof(block));
		return block.givenRawBppType;
	}
	case kSessionRawToJpeg: {
		Raw2JpegPrivate block;
		std::memcpy(&block, privateData, sizeof(block));
		return block.givenRawBppType;
	}
	default:
		return 0;
	}
}

// The one input, placed as the Bayer layout its code and bpp say.
uint32_t PlaceBayerInput(const Request& request, Image* image)
{
	if (request.inputs.size() != 1)
		return kStatusBadRequest;
	const PostprocBuffer& entry = request.inputs[0];
	return PlaceImage(entry, BayerLayout(entry.format, request.givenRawBppType), image);
}

uint32_t PlaceYuvInput(const Request& request, Image* image)
{
	if (request.inputs.size() != 1)
		return kStatusBadRequest;
	const PostprocBuffer& entry = request.inputs[0];
	Layout layout = PixelLayout(entry.format);
	if (!IsYuv(layout))
		return kStatusUnsupported;
	return PlaceImage(entry, layout, image);
}

// Every output entry placed before any is written, so a bad entry leaves
// all outputs untouched.
uint32_t PlaceYuvOutputs(const Request& request, std::vector<Image>* images)
{
	if (request.outputs.empty())
		return kStatusBadRequest;
	for (const PostprocBuffer& entry : request.outputs) {
		Layout layout = PixelLayout(entry.format);
		if (!IsYuv(layout))
			return kStatusUnsupported;
		Image image;
		uint32_t status = PlaceImage(entry, layout, &image);
		if (status != kStatusOk)
			return status;
		images->push_back(image);
	}
	return kStatusOk;
}

uint32_t PlaceJpegOutput(const Request& request, Image* image)
{
	if (request.outputs.size() != 1)
		return kStatusBadRequest;
	const PostprocBuffer& entry = request.outputs[0];
	if (PixelLayout(entry.format) != Layout::Jpeg)
		return kStatusUnsupported;
	return PlaceImage(entry, Layout::Jpeg, image);
}

// The request's JPEG size when it gives one, else the source's.
void JpegSize(const Request& request, const Image& src, int32_t* width, int32_t* height)
{
	bool given = request.jpegWidth > 0 && request.jpegHeight > 0;
	*width = given ? request.jpegWidth : src.width;
	*height = given ? request.jpegHeight : src.height;
}

uint32_t Demosaic(const Request& request, const Image& src, Planar420* out)
{
	if (src.width < 2 || src.height < 2 || src.width % 2 != 0 || src.height % 2 != 0)
		return kStatusUnsupported;
	const PostprocBuffer& entry = request.inputs[0];
	int bits = BayerBits(entry.format, request.givenRawBppType);
	std::vector<uint16_t> samples(static_cast<size_t>(src.width) * src.height);
	UnpackPlane(src, samples.data(), static_cast<size_t>(src.width));
	std::vector<uint8_t> argb(samples.size() * 4);
	DemosaicToArgb(samples.data(), src.width, src.height, bits, argb.data());
	*out = ArgbToYuv(argb.data(), src.width, src.height);
	return kStatusOk;
}

PostprocResult JpegEncode(const Request& request)
{
	Image src, dst;
	uint32_t status = PlaceYuvInput(request, &src);
	if (status == kStatusOk)
		status = PlaceJpegOutput(request, &dst);
	if (status != kStatusOk)
		return MakeResult(status);
	int32_t width, height;
	JpegSize(request, src, &width, &height);
	Planar420 image = ScaleYuv(ReadYuv(src), width, height);
	uint32_t bytes = 0;
	status = EncodeJpeg(image, src.layout == Layout::Y8, dst, &bytes);
	return MakeResult(status, bytes);
}

PostprocResult YuvToYuv(const Request& request, bool whiteBalance)
{
	Image src;
	std::vector<Image> outputs;
	uint32_t status = PlaceYuvInput(request, &src);
	if (status == kStatusOk)
		status = PlaceYuvOutputs(request, &outputs);
	if (status != kStatusOk)
		return MakeResult(status);
	Planar420 image = ReadYuv(src);
	if (whiteBalance)
		BalanceWhite(&image);
	for (const Image& dst : outputs)
		WriteYuv(image, dst);
	return MakeResult(kStatusOk);
}

PostprocResult BayerToYuv(const Request& request)
{
	Image src;
	std::vector<Image> outputs;
	uint32_t status = PlaceBayerInput(request, &src);
	if (status == kStatusOk)
		status = PlaceYuvOutputs(request, &outputs);
	Planar420 image;
	if (status == kStatusOk)
		status = Demosaic(request, src, &image);
	if (status != kStatusOk)
		return MakeResult(status);
	for (const Image& dst : outputs)
		WriteYuv(image, dst);
	return MakeResult(kStatusOk);
}

PostprocResult RawUnpack(const Request& request)
{
	Image src, dst;
	uint32_t status = PlaceBayerInput(request, &src);
	if (status != kStatusOk)
		return MakeResult(status);
	if (request.outputs.size() != 1)
		return MakeResult(kStatusBadRequest);
	const PostprocBuffer& out = request.outputs[0];
	if (out.format != kFormatUnpacked22 && out.format != kFormatRaw32)
		return MakeResult(kStatusUnsupported);
	if (out.width != src.width || out.height != src.height)
		return MakeResult(kStatusBadRequest);
	status = PlaceImage(out, Layout::Raw16, &dst);
	if (status != kStatusOk)
		return MakeResult(status);
	// Stored byte by byte: the output rows need not be 2-byte aligned.
	std::vector<uint16_t> row(static_cast<size_t>(src.width));
	for (int32_t y = 0; y < src.height; y++) {
		UnpackRow(src.layout, src.data + y * src.stride, src.width, row.data());
		uint8_t* line = dst.data + y * dst.stride;
		for (int32_t x = 0; x < src.width; x++) {
			uint8_t* pixel = line + 2 * static_cast<ptrdiff_t>(x);
			pixel[0] = static_cast<uint8_t>(row[x] & 0xff);
			pixel[1] = static_cast<uint8_t>(row[x] >> 8);
		}
	}
	return MakeResult(kStatusOk);
}

PostprocResult RawToJpeg(const Request& request)
{
	Image src, dst;
	uint32_t status = PlaceBayerInput(request, &src);
	if (status == kStatusOk)
		status = PlaceJpegOutput(request, &dst);
	Planar420 image;
	if (status == kStatusOk)
		status = Demosaic(request, src, &image);
	if (status != kStatusOk)
		return MakeResult(status);
	int32_t width, height;
	JpegSize(request, src, &width, &height);
	uint32_t bytes = 0;
	status = EncodeJpeg(ScaleYuv(image, width, height), false, dst, &bytes);
	return MakeResult(status, bytes);
}

PostprocResult RunSessionWork(const Request& request)
{
	switch (request.session.sessionType) {
	case kSessionJpegEncode:
		return JpegEncode(request);
	case kSessionBayerToYuv:
	case kSessionOfflineIfe:
		return BayerToYuv(request);
	case kSessionRawUnpack:
	case kSessionRawUnpackWithCompletion:
		return RawUnpack(request);
	case kSessionIpeReprocess:
	case kSessionIpeStreaming:
	case kSessionIpeStreamingMode:
		return YuvToYuv(request, false);
	case kSessionMlAwb:
		return YuvToYuv(request, true);
	case kSessionRawToJpeg:
		return RawToJpeg(request);
	default:
		return MakeResult(kStatusBadRequest);
	}
}

} // namespace

Request CopyRequest(const PostprocSessionParams& session, const PostprocProcessParams& params)
{
	Request request;
	request.session = session;
	request.inputs = params.inputBuffers;
	request.outputs = params.outputBuffers;
	request.givenRawBppType = GivenRawBpp(session.sessionType, params.privateData);
	request.jpegWidth = params.jpegWidth;
	request.jpegHeight = params.jpegHeight;
	return request;
}

bool IsAsynchronous(int32_t sessionType)
{
	switch (sessionType) {
	case kSessionRawUnpack:
	case kSessionRawUnpackWithCompletion:
	case kSessionOfflineIfe:
	case kSessionIpeStreaming:
	case kSessionIpeStreamingMode:
	case kSessionRawToJpeg:
		return true;
	default:
		return false;
	}
}

PostprocResult MakeResult(uint32_t status, uint32_t value)
{
	return (static_cast<PostprocResult>(status) << 32) | value;
}

PostprocResult RunRequest(const Request& request)
{
	try {
		return RunSessionWork(request);
	} catch (const std::bad_alloc&) {
		return MakeResult(kStatusNoMemory);
	}
}

} // namespace refengine
