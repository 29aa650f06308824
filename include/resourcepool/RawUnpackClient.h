// The RAW unpack client: unpacks RAW frames into destination buffers
// through one engine session kept for the client's life, and reports each
// completion with the caller's own frame number and buffer index.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "resourcepool/AsyncClientCommon.h"
#include "resourcepool/PostprocTypes.h"

// The caller's request. The client only reads it; reserved bytes belong to
// the caller's definition and are never touched.
struct alignas(16) RawUnpackInfo {
	void* srcAddr{};
	int32_t srcWidth{};
	int32_t srcHeight{};
	int32_t srcStride{};
	int32_t srcFormat{};
	int32_t srcSize{};
	int32_t bitType{};
	void* dstAddr{};
	uint8_t reserved40[8]{};
	int32_t dstStride{};
	int32_t dstFormat{};
	int32_t bufSize{};
	int32_t dstBitType{};
	uint32_t passThroughMode{};
	uint8_t reserved68[12]{};
	bool extendedMaxZoom{};
	uint8_t reserved81[7]{};
	void* pCameraMetadata{};
	uint8_t passThroughFlag{};
	uint8_t reserved97[3]{};
	uint32_t passThroughBlock[6]{};
	int32_t frameNum{};
	int32_t bufferIndex{};
	uint8_t reserved132[12]{};
	// (frameNum, bufferIndex) of the completed request; may be empty.
	std::function<void(int, int)> callback;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(RawUnpackInfo, srcAddr) == 0, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, srcWidth) == 8, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, srcHeight) == 12, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, srcStride) == 16, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, srcFormat) == 20, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, srcSize) == 24, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, bitType) == 28, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, dstAddr) == 32, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, dstStride) == 48, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, dstFormat) == 52, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, bufSize) == 56, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, dstBitType) == 60, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, passThroughMode) == 64, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, extendedMaxZoom) == 80, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, pCameraMetadata) == 88, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, passThroughFlag) == 96, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, passThroughBlock) == 100, "RawUnpackInfo layout");
static_assert(sizeof(RawUnpackInfo::passThroughBlock) == 24, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, frameNum) == 124, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, bufferIndex) == 128, "RawUnpackInfo layout");
static_assert(offsetof(RawUnpackInfo, callback) == 144, "RawUnpackInfo layout");
static_assert(alignof(RawUnpackInfo) == 16, "RawUnpackInfo alignment");
#if defined(_LIBCPP_VERSION)
// The target's standard library: std::function is 48 bytes, aligned 16.
static_assert(sizeof(RawUnpackInfo) == 192, "RawUnpackInfo size");
#endif
#pragma GCC diagnostic pop

class RawUnpackCallback;

// Locks: mProcessMutex for a whole Process, then mMapMutex for single map
// accesses; completions take mMapMutex alone. Destroy and Init must not
// overlap a Process on the same client.
class RawUnpackClient
{
public:
	RawUnpackClient();
	virtual ~RawUnpackClient();                                          // 0, 1
	virtual int Init(int value, const std::string& name);                // 2
	// 0: handed to the engine; 2: null, invalid, a frameNum still in
	// flight, or no session could be opened.
	virtual int Process(std::shared_ptr<RawUnpackInfo> info)
		RP_EXCLUDES(mProcessMutex, mMapMutex);                       // 3
	// Ends the session and drops the requests in flight; their completions
	// are not reported until the next Init.
	virtual int Destroy() RP_EXCLUDES(mMapMutex, mDestroyMutex);         // 4
	virtual void SetPostprocHandle(PostprocHandle handle);               // 5

	RawUnpackClient(const RawUnpackClient&) = delete;
	RawUnpackClient& operator=(const RawUnpackClient&) = delete;

private:
	friend class RawUnpackCallback;
	friend class rp::AsyncRequestCore<RawUnpackClient>;

	void ProcessPostproc(std::shared_ptr<RawUnpackInfo> info)
		RP_REQUIRES(mProcessMutex) RP_EXCLUDES(mMapMutex);
	// The next process-wide engine frame number, 0 to 65534.
	static uint32_t TakeFrameNum();

	int32_t mDumpEnable;
	std::string mName;
	int32_t mInitArg;
	// Written by Process (under mProcessMutex) and by Destroy, which the
	// caller never runs alongside a Process.
	PostprocHandle mPostprocHandle;
	std::mutex mMapMutex RP_ACQUIRED_AFTER(mProcessMutex);
	std::map<int, std::shared_ptr<PostprocProcessParams>> mPostprocSessionParamsMap
		RP_GUARDED_BY(mMapMutex);
	std::map<int, int> mFrameIndexMap RP_GUARDED_BY(mMapMutex);
	std::mutex mDestroyMutex;
	std::mutex mProcessMutex;
	std::atomic<bool> mDestroyed;

	static std::atomic<uint32_t> sNextFrameNum;
};
