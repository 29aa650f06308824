/*
 * Builds a valid engine request for a given session type and sends it through a session of its
 * own. The constructor picks formats, buffer sizes and the private block by type, and a test may
 * then alter the params before handing the request to Send. Send installs a completion where one
 * applies, processes the request, waits, ends the session and only then collects the outcome. The
 * request owns its buffers and private blocks, and its params point into them, so it has to
 * outlive the call.
 */
#include "GoodRequest.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "LogCapture.h"
#include "refengine/ReferenceEngine.h"

namespace reftest {
namespace {

// For 64 x 32 pixels this is 3072 bytes. Packed RAW takes 5 bytes for 4 pixels, so 80 a row and
// 2560 in all; unpacked RAW takes 2 bytes a pixel, 4096 in all.
constexpr size_t kYuvBytes = GoodRequest::kWidth * GoodRequest::kHeight * 3 / 2;
constexpr size_t kRaw10Bytes = GoodRequest::kWidth / 4 * 5 * GoodRequest::kHeight;
constexpr size_t kUnpackedBytes = GoodRequest::kWidth * 2 * GoodRequest::kHeight;

// A pattern every pipeline changes when it writes.
void FillPattern(GuardedBuffer& buffer)
{
	// The sum is cut to a byte: index 64 gives 448 + 1 = 449, stored as 193.
	for (size_t i = 0; i < buffer.size(); i++)
		buffer.data()[i] = static_cast<uint8_t>(i * 7 + i / 64);
}

// Carries the completion count from an engine thread to the waiting sender; count is changed under
// the mutex.
struct Completions {
	std::mutex mutex;
	std::condition_variable changed;
	int count = 0;
};

} // namespace

// Starts from YUV input and output of equal size, and each case overrides only what differs. The
// private data points at members of this object, so it must stay in place while its params are in
// use.
GoodRequest::GoodRequest(int32_t sessionType) : mSessionType(sessionType)
{
	int32_t inFormat = kFormatYuv54;
	int32_t outFormat = kFormatYuv265;
	size_t inBytes = kYuvBytes;
	size_t outBytes = kYuvBytes;
	switch (sessionType) {
	case kSessionJpegEncode:
		inFormat = kFormatYuv265;
		outFormat = kFormatJpeg33;
		outBytes = kJpegCapacity;
		mParams.privateData = &mJpegByte;
		break;
	case kSessionBayerToYuv:
	case kSessionOfflineIfe:
		inFormat = kFormatRaw32;
		outFormat = kFormatYuv54;
		inBytes = kRaw10Bytes;
		mParams.privateData = sessionType == kSessionBayerToYuv ? &mRaw2yuv : nullptr;
		break;
	case kSessionRawUnpack:
	case kSessionRawUnpackWithCompletion:
		inFormat = kFormatRaw32;
		outFormat = kFormatUnpacked22;
		inBytes = kRaw10Bytes;
		outBytes = kUnpackedBytes;
		mParams.privateData = &mUnpack;
		break;
	case kSessionIpeReprocess:
		mParams.privateData = &mReproc;
		break;
	case kSessionIpeStreaming:
	case kSessionIpeStreamingMode:
		inFormat = kFormatStreamingIn35;
		outFormat = kFormatStreamingOut34;
		mParams.privateData = &mStreaming;
		break;
	case kSessionRawToJpeg:
		inFormat = kFormatRaw32;
		outFormat = kFormatJpeg33;
		inBytes = kRaw10Bytes;
		outBytes = kJpegCapacity;
		mParams.privateData = &mRaw2jpeg;
		break;
	default: // ML AWB
		outFormat = kFormatYuv54;
		break;
	}
	mInput = std::make_unique<GuardedBuffer>(inBytes);
	FillPattern(*mInput);
	mOutput = std::make_unique<GuardedBuffer>(outBytes, 0, 0, kOutputFill);
	mParams.inputBuffers.push_back(Entry(inFormat, kWidth, kHeight, *mInput));
	// A JPEG output is described as a single row whose width is the capacity in bytes, here 16384
	// x 1, and not by the picture size.
	const bool jpeg = outFormat == kFormatJpeg33;
	mParams.outputBuffers.push_back(Entry(outFormat, jpeg ? static_cast<int32_t>(outBytes) : kWidth,
					      jpeg ? 1 : kHeight, *mOutput));
	mParams.frameNum = kFrame;
	mParams.requestValid = 1;
	mParams.pCameraMetadata = Metadata();
}

// The vector holds pointers, so the returned reference stays valid when later buffers make it
// grow.
GuardedBuffer& GoodRequest::Keep(std::unique_ptr<GuardedBuffer> buffer)
{
	mKept.push_back(std::move(buffer));
	return *mKept.back();
}

void GoodRequest::AliasOutputToInput()
{
	// mOutput stays allocated and output() still returns it, so the result has to be read from
	// input() after this.
	mParams.outputBuffers[0].phHandle = mInput->handle();
}

// Sets all three blocks, since only the one that privateData points at is sent.
void GoodRequest::SetGivenRawBppType(int32_t bpp)
{
	mRaw2yuv.givenRawBppType = bpp;
	mUnpack.givenRawBppType = bpp;
	mRaw2jpeg.givenRawBppType = bpp;
}

bool IsAsynchronousType(int32_t sessionType)
{
	switch (sessionType) {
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

Outcome Send(GoodRequest& request, bool withCompletion)
{
	// Capturing starts before the session is created, so lines from its creation and its end are
	// included.
	rptest::LogCapture log;
	Outcome outcome;
	Completions seen;
	PostprocProcessParams& params = request.params();
	if (withCompletion && IsAsynchronousType(request.sessionType()))
		params.cb = [&seen](int) {
			std::lock_guard<std::mutex> lock(seen.mutex);
			seen.count++;
			seen.changed.notify_all();
		};
	{
		EngineSession session(request.sessionType());
		PostprocResult result = CameraPostProc_Process(session.handle(), &params);
		outcome.status = PostprocResultStatus(result);
		outcome.value = PostprocResultValue(result);
		if (params.cb) {
			std::unique_lock<std::mutex> lock(seen.mutex);
			// The predicate also covers a completion that ran before the wait began. A timeout is
			// not reported separately: completions then stays 0 unless one still arrives before
			// the session ends.
			seen.changed.wait_for(lock, std::chrono::seconds(60),
					      [&] { return seen.count > 0; });
		}
	} // the session ends: no completion comes after this
	// The completion refers to the local seen, and the request outlives this function, so it must
	// not keep it.
	params.cb = nullptr;
	outcome.completions = seen.count;
	outcome.lines = log.Messages("refengine");
	return outcome;
}

std::vector<int32_t> AllSessionTypes()
{
	std::vector<int32_t> types;
	for (int32_t type = kSessionJpegEncode; type <= kSessionMlAwb; type++)
		types.push_back(type);
	return types;
}

std::string SessionTypeName(int32_t sessionType)
{
	static const char* const kNames[] = { "jpeg_encode",        "bayer_to_yuv",
					      "raw_unpack",         "ipe_reprocess",
					      "offline_ife",        "ipe_streaming",
					      "ipe_streaming_mode", "raw_unpack_completion",
					      "raw_to_jpeg",        "ml_awb" };
	// The type is the index and is not range checked. Both name tables follow the order of the
	// session type values, so a new type needs an entry at its place in each.
	return kNames[sessionType];
}

std::string SessionName(int32_t sessionType)
{
	static const char* const kNames[] = { "JPEG encode",        "Bayer to YUV",
					      "RAW unpack",         "IPE reprocess",
					      "offline IFE",        "IPE streaming",
					      "IPE streaming mode", "RAW unpack with completion",
					      "RAW to JPEG",        "ML AWB" };
	return kNames[sessionType];
}

} // namespace reftest
