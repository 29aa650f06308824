// The ML AWB client: one image through the engine's ML AWB session per
// call. The session lives for one request; while it runs its handle is
// the kind's process-wide handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "resourcepool/Export.h"
#include "resourcepool/KindMutex.h"
#include "resourcepool/PostprocTypes.h"

class ResourcePool;

// The caller's request. Read only; nothing of it is kept after Process.
struct MLAWBInfo {
	void* srcAddr;
	int32_t srcWidth;
	int32_t srcHeight;
	int32_t srcStride;
	int32_t srcFormat;
	void* dstAddr;
	int32_t dstWidth;
	int32_t dstHeight;
	int32_t dstStride;
	int32_t dstFormat;
	int32_t passThroughMode;
	uint8_t reserved52[4];
	void* pCameraMetadata;
	uint8_t passThroughFlag;
	uint8_t reserved65[3];
	uint8_t passThroughBlock[24];
	uint8_t reserved92[4];
};

static_assert(offsetof(MLAWBInfo, srcAddr) == 0, "MLAWBInfo layout");
static_assert(offsetof(MLAWBInfo, srcWidth) == 8, "MLAWBInfo layout");
static_assert(offsetof(MLAWBInfo, srcHeight) == 12, "MLAWBInfo layout");
static_assert(offsetof(MLAWBInfo, srcStride) == 16, "MLAWBInfo layout");
static_assert(offsetof(MLAWBInfo, srcFormat) == 20, "MLAWBInfo layout");
static_assert(offsetof(MLAWBInfo, dstAddr) == 24, "MLAWBInfo layout");
static_assert(offsetof(MLAWBInfo, dstWidth) == 32, "MLAWBInfo layout");
static_assert(offsetof(MLAWBInfo, dstHeight) == 36, "MLAWBInfo layout");
static_assert(offsetof(MLAWBInfo, dstStride) == 40, "MLAWBInfo layout");
static_assert(offsetof(MLAWBInfo, dstFormat) == 44, "MLAWBInfo layout");
static_assert(offsetof(MLAWBInfo, passThroughMode) == 48, "MLAWBInfo layout");
static_assert(offsetof(MLAWBInfo, pCameraMetadata) == 56, "MLAWBInfo layout");
static_assert(offsetof(MLAWBInfo, passThroughFlag) == 64, "MLAWBInfo layout");
static_assert(offsetof(MLAWBInfo, passThroughBlock) == 68, "MLAWBInfo layout");
static_assert(sizeof(MLAWBInfo::passThroughBlock) == 24, "MLAWBInfo layout");
static_assert(sizeof(MLAWBInfo) == 96, "MLAWBInfo size");

// Locks: an object's mProcessMutex first, then the kind's sStateMutex,
// which every object, SetPostprocHandle and the pool's release path share.
class MLAWBClient
{
public:
	MLAWBClient();
	virtual ~MLAWBClient();                                               // 0, 1
	virtual int Init(int, const std::string& name);                       // 2
	// 0: through the engine; 1: no session could be opened; 2: invalid.
	virtual int Process(const MLAWBInfo* info) RP_EXCLUDES(mProcessMutex); // 3
	virtual int Stop();                                                   // 4
	// Replaces the kind's session handle (without ending the old one).
	// Takes sStateMutex; callable while the caller already holds it.
	virtual void SetPostprocHandle(PostprocHandle handle);                // 5

	MLAWBClient(const MLAWBClient&) = delete;
	MLAWBClient& operator=(const MLAWBClient&) = delete;

private:
	friend class ResourcePool; // its release path takes sStateMutex

	int32_t mDumpEnable;
	std::string mName;
	std::mutex mProcessMutex RP_ACQUIRED_BEFORE(sStateMutex);

	static rp::KindMutex sStateMutex;
	static PostprocHandle sPostprocHandle RP_GUARDED_BY(sStateMutex);
	static uint32_t sNextFrameNum RP_GUARDED_BY(sStateMutex);
	static const std::string sClientName;
};

// A new bare client, owned by the caller (delete through the destructor).
extern "C" RP_EXPORT MLAWBClient* GetMLAWBClientInstance();
