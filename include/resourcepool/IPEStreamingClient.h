// The IPE streaming client: converts a source image into a destination
// image through the engine's IPE in streaming mode, one session kept until
// Stop, completions reported with the caller's frame number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "resourcepool/AsyncClientCommon.h"
#include "resourcepool/Export.h"
#include "resourcepool/PostprocTypes.h"

// One image of a request.
struct IPEStreamingImage {
	void* addr{};
	int32_t width{};
	int32_t height{};
	int32_t stride{};
	int32_t format{};
	int32_t bitType{};
	uint8_t reserved28[4]{};
};

static_assert(offsetof(IPEStreamingImage, addr) == 0, "IPEStreamingImage layout");
static_assert(offsetof(IPEStreamingImage, width) == 8, "IPEStreamingImage layout");
static_assert(offsetof(IPEStreamingImage, height) == 12, "IPEStreamingImage layout");
static_assert(offsetof(IPEStreamingImage, stride) == 16, "IPEStreamingImage layout");
static_assert(offsetof(IPEStreamingImage, format) == 20, "IPEStreamingImage layout");
static_assert(offsetof(IPEStreamingImage, bitType) == 24, "IPEStreamingImage layout");
static_assert(sizeof(IPEStreamingImage) == 32, "IPEStreamingImage size");

// The caller's request. The client only reads it; reserved bytes belong to
// the caller's definition and are never touched.
struct alignas(16) IPEStreamingInfo {
	IPEStreamingImage src;
	IPEStreamingImage dst;
	uint32_t passThroughMode{};
	uint8_t reserved68[4]{};
	void* pCameraMetadata{};
	int32_t privateValue{};
	uint8_t passThroughFlag{};
	uint8_t reserved85[3]{};
	uint8_t passThroughBlock[24]{};
	uint8_t reserved112[128]{};
	int32_t frameNum{};
	uint8_t reserved244[12]{};
	// The completed request's frame number.
	std::function<void(int)> callback;
	uint8_t streamingMode{};
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(IPEStreamingInfo, src) == 0, "IPEStreamingInfo layout");
static_assert(offsetof(IPEStreamingInfo, dst) == 32, "IPEStreamingInfo layout");
static_assert(offsetof(IPEStreamingInfo, passThroughMode) == 64, "IPEStreamingInfo layout");
static_assert(offsetof(IPEStreamingInfo, pCameraMetadata) == 72, "IPEStreamingInfo layout");
static_assert(offsetof(IPEStreamingInfo, privateValue) == 80, "IPEStreamingInfo layout");
static_assert(offsetof(IPEStreamingInfo, passThroughFlag) == 84, "IPEStreamingInfo layout");
static_assert(offsetof(IPEStreamingInfo, passThroughBlock) == 88, "IPEStreamingInfo layout");
static_assert(offsetof(IPEStreamingInfo, frameNum) == 240, "IPEStreamingInfo layout");
static_assert(offsetof(IPEStreamingInfo, callback) == 256, "IPEStreamingInfo layout");
static_assert(alignof(IPEStreamingInfo) == 16, "IPEStreamingInfo alignment");
#if defined(_LIBCPP_VERSION)
// The target's standard library: std::function is 48 bytes, aligned 16.
static_assert(offsetof(IPEStreamingInfo, streamingMode) == 304, "IPEStreamingInfo layout");
static_assert(sizeof(IPEStreamingInfo) == 320, "IPEStreamingInfo size");
#endif
#pragma GCC diagnostic pop

class IPECallback;

// Locks: mProcessMutex for a whole Process, then mMapMutex for single map
// accesses; completions take mMapMutex alone. Init and Stop must not
// overlap a Process on the same client.
class IPEStreamingClient
{
public:
	IPEStreamingClient();
	virtual ~IPEStreamingClient();                                       // 0, 1
	// Reads the dump switch and forgets the session and the requests in
	// flight (a session still open is ended first).
	virtual int Init(int value, const std::string& name) RP_EXCLUDES(mMapMutex); // 2
	// 0: handed to the engine; 1: no session could be opened; 2: null,
	// invalid, or a frameNum still in flight.
	virtual int Process(std::shared_ptr<IPEStreamingInfo> info)
		RP_EXCLUDES(mProcessMutex, mMapMutex);                       // 3
	// Ends the session and drops the requests in flight.
	virtual int Stop() RP_EXCLUDES(mMapMutex);                           // 4

	IPEStreamingClient(const IPEStreamingClient&) = delete;
	IPEStreamingClient& operator=(const IPEStreamingClient&) = delete;

private:
	friend class IPECallback;
	friend class rp::AsyncRequestCore<IPEStreamingClient>;

	bool CheckParams(const IPEStreamingInfo& info) const;
	void Submit(std::shared_ptr<IPEStreamingInfo> info)
		RP_REQUIRES(mProcessMutex) RP_EXCLUDES(mMapMutex);

	int32_t mDumpEnable;
	std::string mName;
	std::mutex mProcessMutex;
	// Written by Process (under mProcessMutex) and by Init and Stop, which
	// the caller never runs alongside a Process.
	PostprocHandle mPostprocHandle;
	std::map<int, std::shared_ptr<PostprocProcessParams>> mPostprocSessionParamsMap
		RP_GUARDED_BY(mMapMutex);
	std::mutex mMapMutex RP_ACQUIRED_AFTER(mProcessMutex);
};

// A new bare client, owned by the caller (delete through the destructor).
extern "C" RP_EXPORT IPEStreamingClient* GetIPEStreamingClientInstance();
