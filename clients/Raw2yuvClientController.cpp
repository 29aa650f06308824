#include "Raw2yuvClientController.h"

#include <cstring>

#include "EngineFailure.h"
#include "Log.h"
#include "OutOfMemory.h"
#include "PostprocAdapter.h"
#include "RequestBuilder.h"
#include "ResourcepoolUtils.h"
#include "trace/TraceSpan.h"
#include "ZeroFill.h"

using namespace bayer2yuv;

namespace {

void LogRequest(const Raw2yuvInfo& info)
{
	// Stride before height, as device logs show it.
	RP_LOG_AT(rp::kLogInfo, kTag, "process",
		  kLineEnterRaw, "enter process RAW, width=%d, stride=%d, height=%d, format=%d, imgaddr=%p, metabuffer=%p",
		  info.raw.width, info.raw.stride, info.raw.height, info.raw.format,
		  info.raw.imgaddr, info.metabuffer);
	RP_LOG_AT(rp::kLogInfo, kTag, "process",
		  kLineEnterYuv, "enter process YUV, width=%d, stride=%d, height=%d, format=%d, imgaddr=%p, metabuffer=%p",
		  info.yuv.width, info.yuv.stride, info.yuv.height, info.yuv.format,
		  info.yuv.imgaddr, info.metabuffer);
	RP_LOG_AT(rp::kLogInfo, kTag, "process", kLineBps,
		  "isBpsOnly=%d, isCustomBpsProfileId=%d, customBpsProfileId=%d", info.isBpsOnly,
		  info.isCustomBpsProfileId, info.customBpsProfileId);
}

// The RAW entry gets its handle and handle words from the three-argument
// lookup, written straight into the entry.
PostprocBuffer RawEntry(const Raw2yuvInfo& info)
{
	RP_LOG(rp::kLogInfo, kTag, "privateData.givenRawBppType:%d", RawBppType(info.raw.format));
	return rp::LookedUpInput(RawFormat(info.raw.format), info.raw.width, info.raw.height,
				 info.raw.imgaddr, "Raw2yuv");
}

void FillPrivate(const Raw2yuvInfo& info, Raw2yuvPrivate& block)
{
	// Must come before the assignments: the caller's block arrives uninitialised, and whatever is
	// not set below has to reach the engine as zero.
	ZeroFill(block);
	block.isBpsOnly = info.isBpsOnly;
	// Carries what the engine format loses: raw.format 1 and 2 both become format 32, but give 12
	// and 14 here.
	block.givenRawBppType = RawBppType(info.raw.format);
	block.isCustomBpsProfileId = info.isCustomBpsProfileId;
	block.customBpsProfileId = info.customBpsProfileId;
	block.privateFlag = info.privateFlag;
	block.privateParam0 = info.privateParam0;
	block.privateParam1 = info.privateParam1;
}

} // namespace

Raw2yuvClientController::Raw2yuvClientController() : mDumpEnable(0), mName("bayer2yuv")
{
	RP_LOG(rp::kLogInfo, kTag, "Raw2yuvClientController ctor");
}

Raw2yuvClientController::~Raw2yuvClientController()
{
	RP_LOG(rp::kLogInfo, kTag, "Raw2yuvClientController dtor");
}

int Raw2yuvClientController::process(Raw2yuvInfo* info)
{
	rp::TraceSpan span("Raw2yuvClientController::process");
	std::lock_guard<std::mutex> lock(mProcessMutex);
	// Addresses and sizes go to the engine as they are; only a missing
	// request is refused here.
	if (!info) {
		RP_LOG(rp::kLogError, kTag, "process: no request given, refused");
		return rp::kStatusRefused;
	}

	LogRequest(*info);
	// The record's room is made before the session opens, so that no
	// session is left open by a refusal.
	PostprocProcessParams record;
	if (!rp::ReserveEntries(record, 1)) {
		rp::LogOutOfMemory(kTag, "process");
		return rp::kStatusUnavailable;
	}

	const PostprocAdapter& adapter = PostprocAdapter::GetInstance();
	PostprocSessionParams session = rp::SessionBetween(
		kSessionBayerToYuv, info->metabuffer, RawFormat(info->raw.format), info->raw.width,
		info->raw.height, YuvFormat(info->yuv.format), info->yuv.width, info->yuv.height);
	bool memoryRefused = false;
	PostprocHandle handle = adapter.Create(&session, &memoryRefused);
	if (memoryRefused) {
		rp::LogOutOfMemory(kTag, "process");
		return rp::kStatusUnavailable;
	}
	if (!handle) {
		RP_LOG_AT(rp::kLogError, kTag, "process", kLineCreateFailed,
			  "create postproc handle failed");
		return rp::kStatusUnavailable;
	}

	PostprocResult result = 0;
	{
		Raw2yuvPrivate block;
		FillPrivate(*info, block);
		record.inputBuffers.push_back(RawEntry(*info));
		record.outputBuffers.push_back(rp::LookedUpOutput(YuvFormat(info->yuv.format),
								  info->yuv.width, info->yuv.height,
								  info->yuv.imgaddr));
		rp::CopyPassThrough(record, info->passThroughFlag, info->passThroughBlock,
				    info->passThroughMode);
		record.requestValid = 1;
		record.privateData = &block;
		record.pCameraMetadata = info->metabuffer;
		record.yuvParam = info->yuvParam;
		record.tailFlag = info->tailFlag;
		std::memcpy(record.tailBlock, info->tailBlock, sizeof(record.tailBlock));
		result = adapter.Process(handle, &record);
	}
	adapter.EndSession(handle);
	if (rp::EngineFailedRequest(kTag, "process", result))
		return rp::kStatusEngineFailed;
	return rp::kStatusOk;
}

int Raw2yuvClientController::Deinit()
{
	rp::TraceSpan span("Raw2yuvClientController::Deinit");
	mDumpEnable = 0;
	return rp::kStatusOk;
}

int Raw2yuvClientController::Init()
{
	rp::TraceSpan span("Raw2yuvClientController::Init");
	mDumpEnable = ResourcepoolUtils::ReadBooleanDumpSwitch();
	return rp::kStatusOk;
}

int Raw2yuvClientController::Reserved5()
{
	return rp::kStatusOk;
}

int Raw2yuvClientController::Reserved6()
{
	return rp::kStatusOk;
}

int Raw2yuvClientController::Reserved7()
{
	return rp::kStatusOk;
}

int Raw2yuvClientController::Reserved8()
{
	return rp::kStatusOk;
}

int Raw2yuvClientController::Reserved9()
{
	return rp::kStatusOk;
}

int Raw2yuvClientController::Reserved10()
{
	return rp::kStatusOk;
}

int Raw2yuvClientController::Reserved11()
{
	return rp::kStatusOk;
}

int Raw2yuvClientController::Reserved12()
{
	return rp::kStatusOk;
}

int Raw2yuvClientController::Reserved13()
{
	return rp::kStatusOk;
}

int Raw2yuvClientController::Reserved14()
{
	return rp::kStatusOk;
}

int Raw2yuvClientController::Reserved15()
{
	return rp::kStatusOk;
}
