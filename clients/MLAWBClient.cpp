#include "MLAWBClient.h"

#include <new>

#include "EngineFailure.h"
#include "Log.h"
#include "OutOfMemory.h"
#include "PostprocAdapter.h"
#include "RequestBuilder.h"
#include "ResourcepoolUtils.h"
#include "SessionHolder.h"
#include "SessionUse.h"
#include "StoredSession.h"
#include "trace/TraceSpan.h"

using namespace mlawb;

rp::KindMutex MLAWBClient::sStateMutex;
uint32_t MLAWBClient::sNextFrameNum = 0;

namespace {

// The kind's stored session: the one a request runs on, or the platform's
// handed in. Kept through its record, so that whichever path ends it
// clears it (see SessionRecord.h). Guarded by the adapter's session
// registry; trivially destructible.
SessionHolder sStoredSession;

void LogRequest(const MLAWBInfo& info)
{
	RP_LOG_AT(rp::kLogInfo, kTag, "Process", kLineProcessSrc,
		  "srcWidth=%d, srcHeight=%d, srcStride=%d, srcAddr=%p, srcFormat=0x%x",
		  info.srcWidth, info.srcHeight, info.srcStride, info.srcAddr, info.srcFormat);
	RP_LOG_AT(rp::kLogInfo, kTag, "Process",
		  kLineProcessDst, "dstWidth=%d, dstHeight=%d, dstStride=%d, dstAddr=%p, dstFormat=0x%x, pCameraMetadata=%p",
		  info.dstWidth, info.dstHeight, info.dstStride, info.dstAddr, info.dstFormat,
		  info.pCameraMetadata);
}

// Silent on success. On failure it logs the values of both sides and leaves the "info param
// invalid" line to Process.
bool CheckParams(const MLAWBInfo& info)
{
	bool valid = info.srcWidth >= 1 && info.srcHeight >= 1 && info.srcStride >= 1 &&
		     info.dstWidth >= 1 && info.dstHeight >= 1 && info.dstStride >= 1 &&
		     info.srcAddr && info.dstAddr && info.pCameraMetadata;
	if (valid)
		return true;

	RP_LOG_AT(rp::kLogError, kTag, "CheckParams", kLineCheckSrc,
		  "srcWidth=%d, srcHeight=%d, srcStride=%d, srcAddr=%p", info.srcWidth,
		  info.srcHeight, info.srcStride, info.srcAddr);
	RP_LOG_AT(rp::kLogError, kTag, "CheckParams", kLineCheckDst,
		  "dstWidth=%d, dstHeight=%d, dstStride=%d, dstAddr=%p, pCameraMetadata=%p",
		  info.dstWidth, info.dstHeight, info.dstStride, info.dstAddr, info.pCameraMetadata);
	return false;
}

} // namespace

extern "C" MLAWBClient* GetMLAWBClientInstance()
{
	return new (std::nothrow)
		MLAWBClient(); // null when memory is refused: no exception leaves the library
}

MLAWBClient::MLAWBClient() : mDumpEnable(0)
{
}

MLAWBClient::~MLAWBClient() = default;

int MLAWBClient::Init(int, const std::string& name)
{
	rp::TraceSpan span("MLAWBClient::Init");
	// Nothing changes when the name cannot be copied.
	if (!rp::CopyName(mName, name)) {
		rp::LogOutOfMemory(kTag, "Init");
		return rp::kStatusUnavailable;
	}
	mDumpEnable = ResourcepoolUtils::ReadBooleanDumpSwitch();
	return rp::kStatusOk;
}

int MLAWBClient::Process(const MLAWBInfo* info)
{
	rp::TraceSpan span("MLAWBClient::Process");
	std::lock_guard<std::mutex> lock(mProcessMutex);
	if (!info) {
		RP_LOG(rp::kLogError, kTag, "Process: no request given, refused");
		return rp::kStatusRefused;
	}

	LogRequest(*info);
	if (!CheckParams(*info)) {
		RP_LOG_AT(rp::kLogError, kTag, "Process", kLineProcessCheck, "info param invalid");
		return rp::kStatusRefused;
	}

	// The record's room is made before a session opens, so that no
	// session is left open by a refusal.
	PostprocProcessParams record;
	if (!rp::ReserveEntries(record, 1)) {
		rp::LogOutOfMemory(kTag, "Process");
		return rp::kStatusUnavailable;
	}

	RP_LOG(rp::kLogInfo, kTag, "MLAWBClient::CreatePostprocHandle called\n");
	PostprocAdapter& adapter = PostprocAdapter::GetInstance();
	// The kind's session is taken (or opened), used and ended under the
	// kind's lock, so no other object of the kind sees it half way; an end
	// from elsewhere only claims it and follows this use.
	std::lock_guard<rp::KindMutex> state(sStateMutex);
	SessionUse session = adapter.UseHeld(sStoredSession);
	if (!session) {
		PostprocSessionParams params = rp::SessionBetween(
			kSessionMlAwb, info->pCameraMetadata, YuvEngineFormat(info->srcFormat),
			info->srcWidth, info->srcHeight, YuvEngineFormat(info->dstFormat),
			info->dstWidth, info->dstHeight);
		bool memoryRefused = false;
		session = adapter.OpenHeld(&params, sStoredSession, &memoryRefused);
		if (memoryRefused) {
			rp::LogOutOfMemory(kTag, "Process");
			return rp::kStatusUnavailable;
		}
		if (!session) {
			RP_LOG_AT(rp::kLogError, kTag, "Process", kLineCreateFailed,
				  "create postproc handle failed");
			return rp::kStatusUnavailable;
		}
	}

	uint32_t n = sNextFrameNum;
	record.frameNum = static_cast<int32_t>(n);
	sNextFrameNum = rp::NextFrameNum(n);
	RP_LOG(rp::kLogInfo, kTag, "%s: MLAWBClient frameNum %d", "ProcessPostproc",
	       static_cast<int>(n));

	record.inputBuffers.push_back(rp::LookedUpBuffer(YuvEngineFormat(info->srcFormat), info->srcWidth,
							 info->srcHeight, info->srcAddr, "Unknow"));
	record.outputBuffers.push_back(rp::LookedUpOutput(
		YuvEngineFormat(info->dstFormat), info->dstWidth, info->dstHeight, info->dstAddr));
	record.pCameraMetadata = info->pCameraMetadata;
	rp::CopyPassThrough(record, info->passThroughFlag, info->passThroughBlock,
			    info->passThroughMode);
	record.requestValid = 1;
	const PostprocResult result = adapter.Process(session.Handle(), &record);
	const bool engineFailed = rp::EngineFailedRequest(kTag, "Process", result);

	// Ended now, every stored copy first (also the IPE reprocess kind's,
	// when the platform gave both kinds this session); a request of the
	// IPE kind still using it ends it when its own engine call is back.
	session.EndAfterUse();
	session.Release();
	RP_LOG(rp::kLogInfo, kTag, "%s out", "Process");
	return engineFailed ? rp::kStatusEngineFailed : rp::kStatusOk;
}

int MLAWBClient::Stop()
{
	rp::TraceSpan span("MLAWBClient::Stop");
	RP_LOG(rp::kLogDebug, kTag, "enter %s", "Stop");
	mDumpEnable = 0;
	return rp::kStatusOk;
}

void MLAWBClient::SetPostprocHandle(PostprocHandle handle)
{
	rp::StoreHandedIn(kTag, sStoredSession, handle);
}
