// The offline IFE client: runs RAW frames through the engine's offline
// image front end, one session kept for the client's life, one or more
// output images per request; optionally dumps each input image to a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "resourcepool/AsyncClientCommon.h"
#include "resourcepool/PostprocTypes.h"

// One output image of a request.
struct IfeOutputInfo {
	int32_t width{};
	int32_t height{};
	uint8_t reserved8[8]{};
	void* addr{};
};

static_assert(offsetof(IfeOutputInfo, width) == 0, "IfeOutputInfo layout");
static_assert(offsetof(IfeOutputInfo, height) == 4, "IfeOutputInfo layout");
static_assert(offsetof(IfeOutputInfo, addr) == 16, "IfeOutputInfo layout");
static_assert(sizeof(IfeOutputInfo) == 24, "IfeOutputInfo size");

// The caller's request. The client only reads it; reserved bytes belong to
// the caller's definition and are never touched.
struct alignas(16) IfeProcInfo {
	uint32_t passThroughMode{};
	uint8_t reserved4[12]{};
	int32_t width{};
	int32_t height{};
	int32_t stride{};
	int32_t format{};
	void* addr{};
	std::vector<IfeOutputInfo> outputs;
	void* pCameraMetadata{};
	uint8_t passThroughFlag{};
	uint8_t reserved73[3]{};
	uint8_t passThroughBlock[24]{};
	uint8_t reserved100[28]{};
	int32_t frameNum{};
	uint8_t reserved132[12]{};
	// The completed request's frame number.
	std::function<void(int)> callback;
	uint8_t ifeFlag{};
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(IfeProcInfo, passThroughMode) == 0, "IfeProcInfo layout");
static_assert(offsetof(IfeProcInfo, width) == 16, "IfeProcInfo layout");
static_assert(offsetof(IfeProcInfo, height) == 20, "IfeProcInfo layout");
static_assert(offsetof(IfeProcInfo, stride) == 24, "IfeProcInfo layout");
static_assert(offsetof(IfeProcInfo, format) == 28, "IfeProcInfo layout");
static_assert(offsetof(IfeProcInfo, addr) == 32, "IfeProcInfo layout");
static_assert(offsetof(IfeProcInfo, outputs) == 40, "IfeProcInfo layout");
static_assert(sizeof(std::vector<IfeOutputInfo>) == 24, "IfeProcInfo layout");
static_assert(offsetof(IfeProcInfo, pCameraMetadata) == 64, "IfeProcInfo layout");
static_assert(offsetof(IfeProcInfo, passThroughFlag) == 72, "IfeProcInfo layout");
static_assert(offsetof(IfeProcInfo, passThroughBlock) == 76, "IfeProcInfo layout");
static_assert(offsetof(IfeProcInfo, frameNum) == 128, "IfeProcInfo layout");
static_assert(offsetof(IfeProcInfo, callback) == 144, "IfeProcInfo layout");
static_assert(alignof(IfeProcInfo) == 16, "IfeProcInfo alignment");
#if defined(_LIBCPP_VERSION)
// The target's standard library: std::function is 48 bytes, aligned 16.
static_assert(offsetof(IfeProcInfo, ifeFlag) == 192, "IfeProcInfo layout");
static_assert(sizeof(IfeProcInfo) == 208, "IfeProcInfo size");
#endif
#pragma GCC diagnostic pop

class ifeCallback;

// Locks: mProcessMutex for a whole process, then mMapMutex for single map
// accesses; completions take mMapMutex alone. Destroy must not overlap a
// process on the same client.
class IFEClient
{
public:
	IFEClient();
	virtual ~IFEClient();                                                // 0, 1
	// 0: handed to the engine; 1: no session could be opened; 2: null,
	// no output, or a frameNum still in flight.
	virtual int process(std::shared_ptr<IfeProcInfo> info)
		RP_EXCLUDES(mProcessMutex, mMapMutex);                       // 2
	// Ends the session and drops the requests in flight.
	virtual int Destroy() RP_EXCLUDES(mMapMutex);                        // 3
	// Reads the dump switch.
	virtual int Init();                                                  // 4

	IFEClient(const IFEClient&) = delete;
	IFEClient& operator=(const IFEClient&) = delete;

private:
	friend class ifeCallback;
	friend class rp::AsyncRequestCore<IFEClient>;

	void DumpInput(const IfeProcInfo& info) RP_REQUIRES(mProcessMutex);
	void Submit(std::shared_ptr<IfeProcInfo> info) RP_REQUIRES(mProcessMutex) RP_EXCLUDES(mMapMutex);

	// Written by process (under mProcessMutex) and by Destroy, which the
	// caller never runs alongside a process.
	PostprocHandle mPostprocHandle;
	int32_t mDumpEnable;
	std::string mName;
	std::mutex mProcessMutex;
	std::map<int, std::shared_ptr<PostprocProcessParams>> mPostprocSessionParamsMap
		RP_GUARDED_BY(mMapMutex);
	std::mutex mMapMutex RP_ACQUIRED_AFTER(mProcessMutex);
};
