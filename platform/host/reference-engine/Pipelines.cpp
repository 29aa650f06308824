/*
 * Carries out the pixel work of one request and packs its status and value into one result.
 * CopyRequest runs first, while the caller's record is still valid; once the images are placed,
 * RunRequest borrows a scratch set and picks the work by the contract's session type. YUV and
 * demosaiced Bayer input both pass through the scratch's planar frame, from which YUV outputs or a
 * JPEG are made, while raw unpacking writes 16-bit rows without that frame. Exceptions from the
 * work end in RunRequest as a failure status.
 */
#include "Pipelines.h"

#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

#include "BandPool.h"
#include "BayerBands.h"
#include "Jpeg.h"
#include "ScratchPool.h"
#include "Unpack.h"
#include "WhiteBalance.h"
#include "Yuv.h"
#include "refengine/ReferenceEngine.h"

namespace refengine {
namespace {

// The session type alone tells which record `privateData` points to, so the caller's block must be
// at least as large as that type's record. It is copied out bytewise, which asks nothing of the
// pointer's alignment. 0 means that no type was given.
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

// The Bayer input demosaiced into the scratch's frame, in bands on the
// engine's band pool.
const Planar420& Demosaic(const PlacedRequest& request, WorkScratch& scratch)
{
	BayerToPlanar420(request.input, request.bayerBits, BandRows(request.input.width),
			 BandPool::Get(), &scratch.bands, &scratch.frame);
	// A reference into the scratch, not a copy: it holds until the lease ends or the frame is
	// written again.
	return scratch.frame;
}

// Encodes into the first output only, so the request must have one. `image` may be the scratch's
// `frame`, which is why the resized copy goes to `scaled`.
PostprocResult Encode(const PlacedRequest& request, const Planar420& image, bool grayscale,
		      WorkScratch& scratch, Refusal* failure)
{
	const Image& dst = request.outputs[0];
	const Planar420& sized =
		SizedYuv(image, request.jpegWidth, request.jpegHeight, &scratch.scaled);
	JpegOutcome outcome = scratch.encoder.Encode(sized, grayscale, dst);
	// The encoder reports the stream's length even when it did not fit, so the log line can give
	// both the bytes needed and the buffer's size.
	if (outcome.status == kStatusJpegTooLarge)
		*failure = Refuse(Reason::JpegTooLarge,
				  { { "request", request.name },
				    { "bytes", std::to_string(outcome.streamBytes) },
				    { "entry", "output 0" },
				    { "size", std::to_string(dst.size) } });
	else if (outcome.status != kStatusOk)
		*failure = Refuse(Reason::EncoderFailed,
				  { { "request", request.name }, { "error", outcome.error } });
	if (outcome.status != kStatusOk)
		return MakeResult(outcome.status);
	// The cast loses nothing: the encoder refuses a stream longer than UINT32_MAX.
	return MakeResult(kStatusOk, static_cast<uint32_t>(outcome.streamBytes));
}

PostprocResult JpegEncode(const PlacedRequest& request, WorkScratch& scratch, Refusal* failure)
{
	ReadYuv(request.input, &scratch.frame);
	// A Y8 input has no colour to keep, so it becomes a grayscale JPEG.
	return Encode(request, scratch.frame, request.input.layout == Layout::Y8, scratch, failure);
}

void WriteOutputs(const PlacedRequest& request, const Planar420& image, WorkScratch& scratch)
{
	// The outputs are written one after another, so they can share `scaled`; `image` must not be
	// that same plane set.
	for (const Image& dst : request.outputs)
		WriteYuv(image, dst, &scratch.scaled);
}

PostprocResult YuvToYuv(const PlacedRequest& request, bool whiteBalance, WorkScratch& scratch)
{
	// Read whole before any output is written: an output may be the input.
	ReadYuv(request.input, &scratch.frame);
	// Balanced once, in the frame itself, so every output gets the same correction.
	if (whiteBalance)
		BalanceWhite(&scratch.frame, WhiteBalanceBandRows(scratch.frame.width),
			     BandPool::Get(), &scratch.whiteBalance);
	WriteOutputs(request, scratch.frame, scratch);
	return MakeResult(kStatusOk);
}

PostprocResult BayerToYuv(const PlacedRequest& request, WorkScratch& scratch)
{
	WriteOutputs(request, Demosaic(request, scratch), scratch);
	return MakeResult(kStatusOk);
}

// Compares whole buffers as half-open ranges: 100 bytes at 1000 and a buffer starting at 1100 only
// touch, which is no overlap.
bool Overlap(const Image& a, const Image& b)
{
	return a.data < b.data + b.size && b.data < a.data + a.size;
}

// Little-endian 16-bit words at any alignment: the output rows need not be
// 2-byte aligned. On a little-endian machine (every target's) that is the
// samples' own bytes.
void StoreRow(const uint16_t* samples, int32_t width, uint8_t* line)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	std::memcpy(line, samples, static_cast<size_t>(width) * sizeof(uint16_t));
#else
	for (int32_t x = 0; x < width; x++) {
		uint8_t* pixel = line + 2 * static_cast<ptrdiff_t>(x);
		pixel[0] = static_cast<uint8_t>(samples[x] & 0xff);
		pixel[1] = static_cast<uint8_t>(samples[x] >> 8);
	}
#endif
}

// Width and height come from the input, so the output must hold `src.height` rows of 2 *
// `src.width` bytes. With tight rows in a shared buffer, 4000 RAW10 pixels take 5000 bytes but
// unpack to 8000, so writing row 0 would destroy the first 3000 bytes of row 1.
PostprocResult RawUnpack(const PlacedRequest& request, WorkScratch& scratch)
{
	const Image& src = request.input;
	const Image& dst = request.outputs[0];
	const size_t width = static_cast<size_t>(src.width);
	const bool overlap = Overlap(src, dst);
	// When the 16-bit rows would overwrite packed rows not read yet, the
	// whole frame is unpacked first; otherwise row by row.
	const size_t samples = overlap ? width * static_cast<size_t>(src.height) : width;
	// Grows only, so the vector may be longer than this request needs. Rows are therefore found by
	// `width`, never by the vector's size.
	if (scratch.unpacked.size() < samples)
		scratch.unpacked.resize(samples);
	// Taken after the resize, which may move the storage.
	uint16_t* plane = scratch.unpacked.data();
	if (overlap)
		UnpackPlane(src, plane, width);
	for (int32_t y = 0; y < src.height; y++) {
		const uint16_t* row = plane;
		if (overlap)
			row += static_cast<size_t>(y) * width;
		else
			UnpackRow(src.layout, src.data + static_cast<size_t>(y) * src.stride,
				  src.width, plane);
		StoreRow(row, src.width, dst.data + static_cast<size_t>(y) * dst.stride);
	}
	return MakeResult(kStatusOk);
}

PostprocResult RawToJpeg(const PlacedRequest& request, WorkScratch& scratch, Refusal* failure)
{
	return Encode(request, Demosaic(request, scratch), false, scratch, failure);
}

PostprocResult RunSessionWork(const PlacedRequest& request, Refusal* failure)
{
	// Held until the work returns or throws; the lease's destructor then gives the set back.
	ScratchPool::Lease scratch = ScratchPool::Get().Take();
	switch (request.contract->sessionType) {
	case kSessionJpegEncode:
		return JpegEncode(request, *scratch, failure);
	case kSessionBayerToYuv:
	case kSessionOfflineIfe:
		return BayerToYuv(request, *scratch);
	case kSessionRawUnpack:
	case kSessionRawUnpackWithCompletion:
		return RawUnpack(request, *scratch);
	case kSessionIpeReprocess:
	case kSessionIpeStreaming:
	case kSessionIpeStreamingMode:
		return YuvToYuv(request, false, *scratch);
	case kSessionMlAwb:
		return YuvToYuv(request, true, *scratch);
	case kSessionRawToJpeg:
		return RawToJpeg(request, *scratch, failure);
	default:
		*failure = Refuse(Reason::Failed, { { "request", request.name },
						    { "error", "no work for the session type" } });
		return MakeResult(kStatusFailed);
	}
}

// Fills `*failure` without letting a second exception out: with no memory
// for the line, the line stays empty and the caller logs the template.
void NoteFailure(const PlacedRequest& request, Reason reason, const char* error, Refusal* failure)
{
	// Set before anything that can throw, so the status is right even when the line cannot be
	// built.
	failure->reason = reason;
	try {
		failure->line = LineOf(reason, { { "request", request.name }, { "error", error } });
	} catch (...) {
		failure->line.clear();
	}
}

} // namespace

Request CopyRequest(const PostprocSessionParams& session, const PostprocProcessParams& params)
{
	Request request;
	request.session = session;
	request.inputs = params.inputBuffers;
	request.outputs = params.outputBuffers;
	request.frameNum = params.frameNum;
	// Decoded now because the request keeps no pointer to the private block.
	request.givenRawBppType = GivenRawBpp(session.sessionType, params.privateData);
	request.jpegWidth = params.jpegWidth;
	request.jpegHeight = params.jpegHeight;
	request.hasMetadata = params.pCameraMetadata != nullptr;
	return request;
}

PostprocResult MakeResult(uint32_t status, uint32_t value)
{
	// Widened before the shift, since shifting a 32-bit value by 32 is undefined. Status 2 with
	// value 5 gives 0x0000000200000005.
	return (static_cast<PostprocResult>(status) << 32) | value;
}

PostprocResult RunRequest(const PlacedRequest& request, Refusal* failure)
{
	// The handlers go from specific to general: both memory cases derive from std::exception and
	// would otherwise be reported as Reason::Failed.
	try {
		return RunSessionWork(request, failure);
	} catch (const std::bad_alloc& e) {
		NoteFailure(request, Reason::NoMemory, e.what(), failure);
	} catch (const std::length_error& e) { // a size beyond what the library allocates
		NoteFailure(request, Reason::NoMemory, e.what(), failure);
	} catch (const std::exception& e) {
		NoteFailure(request, Reason::Failed, e.what(), failure);
	} catch (...) {
		NoteFailure(request, Reason::Failed, "an unknown exception", failure);
	}
	// Reached only after a caught exception; the value half is 0, and outputs may already be
	// partly written.
	return MakeResult(failure->Status());
}

} // namespace refengine
