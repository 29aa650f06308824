// What is private to the IPE streaming client: its completion function and
// the lines it writes to the log, with their function names and line
// numbers as device logs show them.
#pragma once

#include <memory>

#include "Log.h"
#include "OutOfMemory.h"
#include "resourcepool/IPEStreamingClient.h"

// The record's cb: reports the completion of one request to its caller.
// Holds the caller's request, so that it outlives the record, and a plain
// pointer to the client, which the caller keeps alive (Stop before the
// last release) while requests are in flight.
class IPECallback
{
public:
	IPECallback(std::shared_ptr<IPEStreamingInfo> info, IPEStreamingClient* client)
		: mInfo(std::move(info)), mClient(client)
	{
	}

	void operator()(int frameIndex) const;

private:
	std::shared_ptr<IPEStreamingInfo> mInfo;
	IPEStreamingClient* mClient;
};

namespace ipestreaming {

constexpr const char* kTag = "ipestreaming";
constexpr const char* kInputLookupName = "IPEStreaming";

inline void LogNullRequest()
{
	RP_LOG_AT(rp::kLogError, kTag, "Process", 39, "info is nullptr");
}

inline void LogRequest(const IPEStreamingInfo& info)
{
	RP_LOG_AT(rp::kLogInfo, kTag, "Process",
		  41, "srcWidth=%d, srcHeight=%d, srcStride=%d, srcAddr=%p, srcFormat=0x%x, dstBitType=%d",
		  info.src.width, info.src.height, info.src.stride, info.src.addr, info.src.format,
		  info.src.bitType);
	RP_LOG_AT(rp::kLogInfo, kTag, "Process", 43,
		  "dstWidth=%d, dstHeight=%d, dstStride=%d, dstAddr=%p, dstFormat=0x%x, "
		  "dstBitType=%d, "
		  "pCameraMetadata=%p",
		  info.dst.width, info.dst.height, info.dst.stride, info.dst.addr, info.dst.format,
		  info.dst.bitType, info.pCameraMetadata);
}

inline void LogCheckFailed(const IPEStreamingInfo& info)
{
	RP_LOG_AT(rp::kLogError, kTag, "CheckParams", 193,
		  "srcWidth=%d, srcHeight=%d, srcStride=%d, srcAddr=%p", info.src.width,
		  info.src.height, info.src.stride, info.src.addr);
	RP_LOG_AT(rp::kLogError, kTag, "CheckParams", 195,
		  "dstWidth=%d, dstHeight=%d, dstStride=%d, dstAddr=%p, pCameraMetadata=%p",
		  info.dst.width, info.dst.height, info.dst.stride, info.dst.addr,
		  info.pCameraMetadata);
}

inline void LogInvalidRequest()
{
	RP_LOG_AT(rp::kLogError, kTag, "Process", 46, "info param invalid");
}

inline void LogFrameNumInFlight(int frameNum)
{
	RP_LOG_AT(rp::kLogError, kTag, "Process", 48, "frameNum %d is already in flight", frameNum);
}

inline void LogCreateFailed()
{
	RP_LOG_AT(rp::kLogError, kTag, "Process", 52, "create postproc handle failed");
}

inline void LogOutOfMemory(const char* function)
{
	rp::LogOutOfMemory(kTag, function);
}

inline void LogSourceAddr(const void* addr)
{
	RP_LOG(rp::kLogInfo, kTag, "info->src.addr %p", addr);
}

inline void LogDestinationAddr(const void* addr)
{
	RP_LOG(rp::kLogInfo, kTag, "info->dst.addr %p", addr);
}

inline void LogOutputHandle(const void* handle)
{
	RP_LOG(rp::kLogInfo, kTag, "outHandleParams.phHandle %p", handle);
}

inline void LogMapCleared()
{
	RP_LOG_AT(rp::kLogDebug, kTag, "Stop", 183, "mPostprocSessionParamsMap is clear");
}

inline void LogCompletion(const IPEStreamingInfo& info)
{
	RP_LOG(rp::kLogDebug, kTag, "processParams->cb IPECallback(), info->frameNum = %d",
	       info.frameNum);
}

} // namespace ipestreaming
