// What is private to the offline IFE client: its completion function and
// the lines it writes to the log, with their function names and line
// numbers as device logs show them.
#pragma once

#include <memory>

#include "Log.h"
#include "OutOfMemory.h"
#include "resourcepool/IFEClient.h"

// The record's cb: reports the completion of one request to its caller.
// Holds the caller's request, so that it outlives the record, and a plain
// pointer to the client, which the caller keeps alive (Destroy before the
// last release) while requests are in flight.
class ifeCallback
{
public:
	ifeCallback(std::shared_ptr<IfeProcInfo> info, IFEClient* client)
		: mInfo(std::move(info)), mClient(client)
	{
	}

	void operator()(int frameIndex) const;

private:
	std::shared_ptr<IfeProcInfo> mInfo;
	IFEClient* mClient;
};

namespace ife {

constexpr const char* kTag = "IFEClient";
constexpr const char* kClientName = "OfflineIFE";
constexpr const char* kInputLookupName = "IFE";
constexpr const char* kDumpSuffix = ".raw";

inline void LogConstructed()
{
	RP_LOG(rp::kLogInfo, kTag, "IFEClient constructor");
}

inline void LogDestructed()
{
	RP_LOG(rp::kLogInfo, kTag, "IFEClient destructor");
}

inline void LogNullRequest()
{
	RP_LOG_AT(rp::kLogError, kTag, "process", 70, "info is nullptr");
}

inline void LogNoOutput(int frameNum)
{
	RP_LOG_AT(rp::kLogError, kTag, "process", 72, "no output image, frameNum %d", frameNum);
}

inline void LogFrameNumInFlight(int frameNum)
{
	RP_LOG_AT(rp::kLogError, kTag, "process", 75, "frameNum %d is already in flight", frameNum);
}

inline void LogCreateFailed()
{
	RP_LOG_AT(rp::kLogError, kTag, "process", 79, "create postproc handle failed");
}

inline void LogOutOfMemory(const char* function)
{
	rp::LogOutOfMemory(kTag, function);
}

inline void LogInputHandle(const void* handle)
{
	RP_LOG(rp::kLogDebug, kTag, "inHandleParams.phHandle=%p", handle);
}

inline void LogOutputHandle(const void* handle)
{
	RP_LOG(rp::kLogDebug, kTag, "outHandleParams.phHandle=%p ", handle);
}

inline void LogCompletion(const IfeProcInfo& info)
{
	RP_LOG(rp::kLogDebug, kTag, "processParams->cb ifeCallback(), ifeProcInfo->frameNum = %d",
	       info.frameNum);
}

} // namespace ife
