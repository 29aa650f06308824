// The IPE reprocess client: one YUV image through the engine's IPE
// reprocess session per call, with one session shared by every object of
// the process and kept open while the image configuration stays the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "resourcepool/Export.h"
#include "resourcepool/KindMutex.h"
#include "resourcepool/PostprocTypes.h"

class ResourcePool;

// The caller's request, shared by both IPE reprocess clients. Read only;
// nothing of it is kept after Process returns.
struct IPEReprocInfo {
	void* srcAddr;
	int32_t srcWidth;
	int32_t srcHeight;
	int32_t srcStride;
	int32_t srcFormat;
	int32_t srcBitType;
	uint8_t reserved28[4];
	void* dstAddr;
	int32_t dstWidth;
	int32_t dstHeight;
	int32_t dstStride;
	int32_t dstFormat;
	int32_t dstBitType;
	uint8_t reserved60[4];
	int32_t passThroughMode;
	uint8_t reserved68[4];
	void* pCameraMetadata;
	int32_t param0;
	uint8_t passThroughFlag;
	uint8_t reserved85[3];
	uint8_t passThroughBlock[24];
	int32_t param1;
	int32_t param2;
	uint8_t tailFlag;
	uint8_t reserved121[3];
	uint8_t tailBlock[16];
	uint8_t reserved140[4];
};

static_assert(offsetof(IPEReprocInfo, srcAddr) == 0, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, srcWidth) == 8, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, srcHeight) == 12, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, srcStride) == 16, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, srcFormat) == 20, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, srcBitType) == 24, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, dstAddr) == 32, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, dstWidth) == 40, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, dstHeight) == 44, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, dstStride) == 48, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, dstFormat) == 52, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, dstBitType) == 56, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, passThroughMode) == 64, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, pCameraMetadata) == 72, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, param0) == 80, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, passThroughFlag) == 84, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, passThroughBlock) == 88, "IPEReprocInfo layout");
static_assert(sizeof(IPEReprocInfo::passThroughBlock) == 24, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, param1) == 112, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, param2) == 116, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, tailFlag) == 120, "IPEReprocInfo layout");
static_assert(offsetof(IPEReprocInfo, tailBlock) == 124, "IPEReprocInfo layout");
static_assert(sizeof(IPEReprocInfo::tailBlock) == 16, "IPEReprocInfo layout");
static_assert(sizeof(IPEReprocInfo) == 144, "IPEReprocInfo size");

// Locks: an object's mProcessMutex first, then the kind's sStateMutex,
// which every object, SetPostprocHandle and the pool's release path share.
class IPEReprocClient
{
public:
	IPEReprocClient();
	virtual ~IPEReprocClient();                                               // 0, 1
	virtual int Init(int, const std::string& name);                           // 2
	// 0: handed to the engine; 1: no session could be opened; 2: invalid.
	virtual int Process(const IPEReprocInfo* info) RP_EXCLUDES(mProcessMutex); // 3
	virtual int Stop();                                                       // 4
	// Replaces the kind's session handle (without ending the old one).
	// Takes sStateMutex; callable while the caller already holds it.
	virtual void SetPostprocHandle(PostprocHandle handle);                    // 5

	IPEReprocClient(const IPEReprocClient&) = delete;
	IPEReprocClient& operator=(const IPEReprocClient&) = delete;

private:
	// What a session was opened for: a request whose values differ needs
	// another session.
	struct SessionKey {
		int32_t srcWidth;
		int32_t srcHeight;
		int32_t srcFormat;
		int32_t dstWidth;
		int32_t dstHeight;
		int32_t dstFormat;
		int32_t passThroughMode;
		int32_t queryValue;
	};

	int CreatePostprocHandle(const IPEReprocInfo& info) RP_REQUIRES(sStateMutex);
	void ProcessPostproc(const IPEReprocInfo& info) RP_REQUIRES(sStateMutex);

	// The pool's release path ends a handed-back session only while it is
	// one of the kind's open sessions, under sStateMutex.
	friend class ResourcePool;
	static bool ForgetOpenSession(PostprocHandle handle) RP_REQUIRES(sStateMutex);

	int32_t mDumpEnable;
	std::string mName;
	std::mutex mProcessMutex RP_ACQUIRED_BEFORE(sStateMutex);

	static rp::KindMutex sStateMutex;
	static PostprocHandle sPostprocHandle RP_GUARDED_BY(sStateMutex);
	static SessionKey sSessionKey RP_GUARDED_BY(sStateMutex);
	static uint32_t sNextFrameNum RP_GUARDED_BY(sStateMutex);
	static const std::string sClientName;
	// Sessions this kind opened and has not ended itself; the handle the
	// platform holds may be an older one that a key change already ended.
	static std::vector<PostprocHandle> sOpenSessions RP_GUARDED_BY(sStateMutex);
};

// A new bare client, owned by the caller (delete through the destructor).
extern "C" RP_EXPORT IPEReprocClient* GetIPEReprocClientInstance();
