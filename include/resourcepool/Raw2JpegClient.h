// The RAW to JPEG client: encodes RAW frames into JPEG images through one
// engine session kept for the client's life, and reports each completion
// with the frame number the caller gave.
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
struct alignas(16) Raw2JpegInfo {
	void* srcAddr{};
	int32_t srcWidth{};
	int32_t srcHeight{};
	int32_t srcStride{};
	int32_t srcFormat{};
	int32_t srcSize{};
	uint8_t reserved28[4]{};
	void* dstAddr{};
	uint8_t reserved40[8]{};
	int32_t dstStride{};
	uint8_t reserved52[4]{};
	int32_t bufSize{};
	uint8_t reserved60[4]{};
	uint32_t passThroughMode{};
	uint8_t reserved68[12]{};
	bool extendedMaxZoom{};
	uint8_t reserved81[7]{};
	void* pCameraMetadata{};
	uint8_t passThroughFlag{};
	uint8_t reserved97[3]{};
	uint32_t passThroughBlock[6]{};
	int32_t frameNum{};
	int32_t jpegWidth{};
	int32_t jpegHeight{};
	int32_t dstWidth{};
	int32_t dstHeight{};
	uint8_t reserved144[16]{};
	// The completed request's frame number; may be empty.
	std::function<void(int)> callback;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Raw2JpegInfo, srcAddr) == 0, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, srcWidth) == 8, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, srcHeight) == 12, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, srcStride) == 16, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, srcFormat) == 20, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, srcSize) == 24, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, dstAddr) == 32, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, dstStride) == 48, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, bufSize) == 56, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, passThroughMode) == 64, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, extendedMaxZoom) == 80, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, pCameraMetadata) == 88, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, passThroughFlag) == 96, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, passThroughBlock) == 100, "Raw2JpegInfo layout");
static_assert(sizeof(Raw2JpegInfo::passThroughBlock) == 24, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, frameNum) == 124, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, jpegWidth) == 128, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, jpegHeight) == 132, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, dstWidth) == 136, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, dstHeight) == 140, "Raw2JpegInfo layout");
static_assert(offsetof(Raw2JpegInfo, callback) == 160, "Raw2JpegInfo layout");
static_assert(alignof(Raw2JpegInfo) == 16, "Raw2JpegInfo alignment");
#if defined(_LIBCPP_VERSION)
// The target's standard library: std::function is 48 bytes, aligned 16.
static_assert(sizeof(Raw2JpegInfo) == 208, "Raw2JpegInfo size");
#endif
#pragma GCC diagnostic pop

class Raw2JpegCallback;

// Locks: mProcessMutex for a whole Process, then mMapMutex for single map
// accesses; completions take mMapMutex alone. Destroy and Init must not
// overlap a Process on the same client.
class Raw2JpegClient
{
public:
	Raw2JpegClient();
	virtual ~Raw2JpegClient();                                           // 0, 1
	virtual int Init(int value, const std::string& name);                // 2
	// 0: handed to the engine; 2: null, invalid, a frameNum still in
	// flight, or no session could be opened.
	virtual int Process(std::shared_ptr<Raw2JpegInfo> info)
		RP_EXCLUDES(mProcessMutex, mMapMutex);                       // 3
	// Ends the session and drops the requests in flight; their completions
	// are not reported until the next Init.
	virtual int Destroy() RP_EXCLUDES(mMapMutex, mDestroyMutex);         // 4
	virtual void SetPostprocHandle(PostprocHandle handle);               // 5

	Raw2JpegClient(const Raw2JpegClient&) = delete;
	Raw2JpegClient& operator=(const Raw2JpegClient&) = delete;

private:
	friend class Raw2JpegCallback;
	friend class rp::AsyncRequestCore<Raw2JpegClient>;

	void ProcessPostproc(std::shared_ptr<Raw2JpegInfo> info)
		RP_REQUIRES(mProcessMutex) RP_EXCLUDES(mMapMutex);

	int32_t mDumpEnable;
	std::string mName;
	int32_t mInitArg;
	// Written by Process (under mProcessMutex) and by Destroy, which the
	// caller never runs alongside a Process.
	PostprocHandle mPostprocHandle;
	std::mutex mMapMutex RP_ACQUIRED_AFTER(mProcessMutex);
	std::map<int, std::shared_ptr<PostprocProcessParams>> mPostprocSessionParamsMap
		RP_GUARDED_BY(mMapMutex);
	std::mutex mDestroyMutex;
	std::mutex mProcessMutex;
	std::atomic<bool> mDestroyed;
};
