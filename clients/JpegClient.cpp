#include "JpegClient.h"

#include "EngineFailure.h"
#include "FlipMirror.h"
#include "Log.h"
#include "OutOfMemory.h"
#include "PostprocAdapter.h"
#include "PostprocRecords.h"
#include "RequestBuilder.h"
#include "trace/TraceSpan.h"

using namespace jpegclient;

static_assert(SourceEngineFormat(kCallerFormatY8) == kFormatY8, "Y8 passes through");
static_assert(SourceEngineFormat(0) == kFormatYuv265, "everything else is YUV 265");

namespace {

PostprocSessionParams EncodeSessionParams(const JpegEncodeInfo& info)
{
	return rp::SessionBetween(kSessionJpegEncode, info.pCameraMetadata,
				  SourceEngineFormat(info.srcFormat), info.srcWidth, info.srcHeight,
				  kFormatJpeg33, info.dstWidth, info.dstHeight);
}

PostprocBuffer BufferEntry(int32_t format, int32_t width, int32_t height, void* handle)
{
	PostprocBuffer buffer = rp::BufferEntry(format, width, height);
	buffer.phHandle = handle;
	return buffer;
}

// Fills the one request of an encode, whose entries have room already, and
// hands it to the engine. The record lives on the caller's frame only: the
// engine answers synchronously and reads `privateByte` during the call alone.
PostprocResult SubmitEncode(PostprocHandle handle, const JpegEncodeInfo& info, uint8_t* privateByte,
			    PostprocProcessParams& request)
{
	request.inputBuffers.push_back(BufferEntry(SourceEngineFormat(info.srcFormat),
						   info.srcWidth, info.srcHeight, info.srcHandle));
	request.outputBuffers.push_back(
		BufferEntry(kFormatJpeg33, info.dstWidth, info.dstHeight, info.dstHandle));
	*privateByte = info.privateByte;
	request.privateData = privateByte;
	request.pCameraMetadata = info.pCameraMetadata;
	request.requestValid = 1;
	request.sourceTag = static_cast<uint8_t>(info.sourceTag & 0xffu);
	request.frameNum = info.frameNum;
	request.jpegParam = 0;
	request.jpegWidth = info.jpegWidth;
	request.jpegHeight = info.jpegHeight;
	return PostprocAdapter::GetInstance().Process(handle, &request);
}

} // namespace

JpegClient::JpegClient() : mPrivateByte(0)
{
}

JpegClient::~JpegClient() = default;

int JpegClient::Init()
{
	rp::TraceSpan span("JpegClient::Init");
	return rp::kStatusJpegInit;
}

int JpegClient::FlipMirror(FlipMirrorInfo* info)
{
	rp::TraceSpan span("JpegClient::FlipMirror", info ? info->width : 0, info ? info->height : 0);
	return jpegclient::FlipMirror(info);
}

int JpegClient::JpegEncode(const JpegEncodeInfo* info, uint64_t* pOutputValue)
{
	rp::TraceSpan span("JpegClient::JpegEncode");
	RP_LOG(rp::kLogInfo, kTag, kEnterFmt, kEncodeFunc);
	if (!info) {
		RP_LOG(rp::kLogError, kTag, kNullInfoFmt, kEncodeFunc);
		return rp::kStatusJpegFailed;
	}

	std::lock_guard<std::mutex> lock(mProcessMutex);
	// The request's room is made before the session opens, so that no
	// session is left open by a refusal.
	PostprocProcessParams request;
	if (!rp::ReserveEntries(request, 1)) {
		rp::LogOutOfMemory(kTag, kEncodeFunc);
		return rp::kStatusJpegFailed;
	}
	const PostprocAdapter& adapter = PostprocAdapter::GetInstance();

	const PostprocSessionParams sessionParams = EncodeSessionParams(*info);
	bool memoryRefused = false;
	PostprocHandle handle = adapter.Create(&sessionParams, &memoryRefused);
	if (memoryRefused) {
		rp::LogOutOfMemory(kTag, kEncodeFunc);
		return rp::kStatusJpegFailed;
	}
	if (!handle) {
		RP_LOG_AT(rp::kLogError, kTag, kEncodeFunc, kCreateFailedLine, "%s", kCreateFailedMsg);
		return rp::kStatusJpegFailed;
	}

	const PostprocResult result = SubmitEncode(handle, *info, &mPrivateByte, request);
	if (pOutputValue)
		*pOutputValue = PostprocResultValue(result);

	if (PostprocResultStatus(result) != 0) {
		RP_LOG(rp::kLogError, kTag, "%s", kEncodeFailedMsg);
		RP_LOG_AT(rp::kLogError, kTag, kEncodeFunc, kProcessFailedLine, "%s",
			  kProcessFailedMsg);
		rp::EngineFailedRequest(kTag, kEncodeFunc, result);
		// The session was opened for this call alone; keeping it would
		// leak one engine session per failed encode.
		adapter.EndSession(handle);
		return rp::kStatusJpegFailed;
	}

	adapter.EndSession(handle);
	return rp::kStatusOk;
}

int JpegClient::Stop()
{
	rp::TraceSpan span("JpegClient::Stop");
	RP_LOG(rp::kLogDebug, kTag, kEnterFmt, kStopFunc);
	return rp::kStatusOk;
}

void JpegClient::SetPostprocHandle(PostprocHandle handle)
{
	(void)handle;
}
