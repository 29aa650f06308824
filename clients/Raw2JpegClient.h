// What is private to the RAW to JPEG client: its completion function and
// the lines it writes to the log, with their function names and line
// numbers as device logs show them.
#pragma once

#include <memory>

#include "Log.h"
#include "OutOfMemory.h"
#include "RawClientLog.h"
#include "resourcepool/Raw2JpegClient.h"

// The record's cb: reports the completion of one request to its caller.
// Holds the caller's request, so that it outlives the record, and a plain
// pointer to the client, which the caller keeps alive (Destroy before the
// last release) while requests are in flight.
class Raw2JpegCallback
{
public:
	Raw2JpegCallback(std::shared_ptr<Raw2JpegInfo> info, Raw2JpegClient* client)
		: mInfo(std::move(info)), mClient(client)
	{
	}

	void operator()(int frameIndex) const;

private:
	std::shared_ptr<Raw2JpegInfo> mInfo;
	Raw2JpegClient* mClient;
};

namespace raw2jpeg {

constexpr const char* kTag = "raw2jpeg";
constexpr const char* kInputLookupName = "raw2jpeg";

inline void LogNullRequest()
{
	RP_LOG_AT(rp::kLogError, kTag, "Process", 43, "info is nullptr");
}

inline void LogRequest(const Raw2JpegInfo& info)
{
	RP_LOG_AT(rp::kLogInfo, kTag, "Process", 46,
		  "srcWidth=%d, srcHeight=%d, srcStride=%d, srcSize=%d, srcAddr=%p, srcFormat :%d",
		  info.srcWidth, info.srcHeight, info.srcStride, info.srcSize, info.srcAddr,
		  info.srcFormat);
	RP_LOG_AT(rp::kLogInfo, kTag, "Process", 48,
		  "dstAddr=%p, dstStride=%d, bufSize=%d, pCameraMetadata=%p, frameNum=%d",
		  info.dstAddr, info.dstStride, info.bufSize, info.pCameraMetadata, info.frameNum);
}

inline void LogInvalidRequest()
{
	RP_LOG_AT(rp::kLogError, kTag, "Process", 52, "info param invalid");
}

inline void LogFrameNumInFlight(int frameNum)
{
	RP_LOG_AT(rp::kLogError, kTag, "Process", 55, "frameNum %d is already in flight", frameNum);
}

inline void LogSubmission(const void* client, const Raw2JpegInfo& info)
{
	RP_LOG(rp::kLogDebug, kTag, "this = %p, frameNum %d, jpegWidth %d, jpegHeight %d", client,
	       info.frameNum, info.jpegWidth, info.jpegHeight);
	// The flag's value, printed as the device log has always shown it.
	RP_LOG(rp::kLogDebug, kTag, "extendedMaxZoom = %p",
	       reinterpret_cast<void*>(static_cast<uintptr_t>(info.extendedMaxZoom ? 1 : 0)));
}

inline void LogDestroyedFlag(bool destroyed, const void* destroyedFlag)
{
	RP_LOG(rp::kLogDebug, kTag, "mDestroyed = %d &mDestroyed = %p", destroyed ? 1 : 0,
	       destroyedFlag);
}

inline void LogCompletionDropped()
{
	RP_LOG(rp::kLogDebug, kTag, "client has been destroyed!!!");
}

inline void LogCompletion(const Raw2JpegInfo& info, int frameIndex, const void* client)
{
	RP_LOG(rp::kLogDebug, kTag,
	       "processParams->cb Raw2JpegCallback(), frameNum = %d frameIndex = %d", info.frameNum,
	       frameIndex);
	RP_LOG(rp::kLogDebug, kTag, "this = %p", client);
}

inline void LogDestroyEnter()
{
	RP_LOG(rp::kLogInfo, kTag, "enter %s", "Destroy");
}

inline void LogDestroyed(const void* destroyedFlag)
{
	RP_LOG(rp::kLogDebug, kTag, "mDestroyed = %d, &mDestroyed = %p", 1, destroyedFlag);
}

inline void LogDroppedRecords(size_t count)
{
	RP_LOG(rp::kLogError, kTag, "mPostprocSessionParamsMap size = %d", static_cast<int>(count));
}

// A refused allocation: "<function>: out of memory".
inline void LogOutOfMemory(const char* function)
{
	rp::LogOutOfMemory(kTag, function);
}

// The lines above that the steps shared with the other RAW client write.
constexpr rp::RawClientLog<Raw2JpegInfo> kLog = {
	LogNullRequest,
	LogRequest,
	LogInvalidRequest,
	LogFrameNumInFlight,
	LogDestroyedFlag,
	LogCompletionDropped,
	LogDestroyEnter,
	LogDestroyed,
	LogDroppedRecords,
	LogOutOfMemory,
	kTag,
};

} // namespace raw2jpeg
