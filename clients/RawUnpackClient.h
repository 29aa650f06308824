// What is private to the RAW unpack client: its completion function and
// the lines it writes to the log, with their function names and line
// numbers as device logs show them.
#pragma once

#include <memory>

#include "Log.h"
#include "OutOfMemory.h"
#include "RawClientLog.h"
#include "resourcepool/RawUnpackClient.h"

// The record's cb: reports the completion of one request to its caller.
// Holds the caller's request, so that it outlives the record, and a plain
// pointer to the client, which the caller keeps alive (Destroy before the
// last release) while requests are in flight.
class RawUnpackCallback
{
public:
	RawUnpackCallback(std::shared_ptr<RawUnpackInfo> info, RawUnpackClient* client)
		: mInfo(std::move(info)), mClient(client)
	{
	}

	void operator()(int frameIndex) const;

private:
	// The caller's frame number that the request's record was kept under
	// at submission: the caller may have reused its request record with a
	// new number while this request was in flight. (Not kept in this
	// object, which then would no longer fit a std::function's own room.)
	static int KeptUnder(RawUnpackClient& client, const RawUnpackInfo* info, int engineFrameNum)
		RP_EXCLUDES(client.mMapMutex);

	std::shared_ptr<RawUnpackInfo> mInfo;
	RawUnpackClient* mClient;
};

namespace rawunpack {

constexpr const char* kTag = "rawunpack";
constexpr const char* kInputLookupName = "RawUnpack";

inline void LogNullRequest()
{
	RP_LOG_AT(rp::kLogError, kTag, "Process", 43, "info is nullptr");
}

inline void LogRequest(const RawUnpackInfo& info)
{
	RP_LOG_AT(rp::kLogInfo, kTag, "Process", 48,
		  "srcWidth=%d, srcHeight=%d, srcStride=%d, srcSize=%d, srcAddr=%p, dstAddr=%p, "
		  "dstStride=%d, bitType=%d, dstBitType=%d, bufSize=%d, pCameraMetadata=%p "
		  "frameNum=%d",
		  info.srcWidth, info.srcHeight, info.srcStride, info.srcSize, info.srcAddr,
		  info.dstAddr, info.dstStride, info.bitType, info.dstBitType, info.bufSize,
		  info.pCameraMetadata, info.frameNum);
}

inline void LogInvalidRequest()
{
	RP_LOG_AT(rp::kLogError, kTag, "Process", 52, "info param invalid");
}

inline void LogFrameNumInFlight(int frameNum)
{
	RP_LOG_AT(rp::kLogError, kTag, "Process", 55, "frameNum %d is already in flight", frameNum);
}

inline void LogEngineFrameNum(uint32_t engineFrameNum)
{
	RP_LOG(rp::kLogInfo, kTag, "%s: RawUnpackClient frameNum %d", "ProcessPostproc",
	       static_cast<int>(engineFrameNum));
}

inline void LogThis(const void* client)
{
	RP_LOG(rp::kLogDebug, kTag, "this = %p", client);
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

inline void LogCompletion(const RawUnpackInfo& info)
{
	RP_LOG(rp::kLogDebug, kTag,
	       "processParams->cb RawUnpackCallback(), frameNum = %d bufferIndex = %d",
	       info.frameNum, info.bufferIndex);
}

inline void LogFrameIndex(int frameIndex, int callerFrameNum)
{
	RP_LOG(rp::kLogDebug, kTag, "frameIndex = %d, mFrameIndexMap[frameIndex] = %d", frameIndex,
	       callerFrameNum);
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
constexpr rp::RawClientLog<RawUnpackInfo> kLog = {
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

} // namespace rawunpack
