/// @file
/// The ML AWB client: one image through the engine's ML AWB (white
/// balance) session per call. The session lives for one request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "resourcepool/CallerFormats.h"
#include "resourcepool/Export.h"
#include "resourcepool/KindMutex.h"
#include "resourcepool/PostprocTypes.h"
#include "resourcepool/Status.h"

/// The caller's request to MLAWBClient: a source and a destination image.
/// Every field is the caller's to fill; zero what is not used (the reserved
/// bytes are never read). The client only reads the record and keeps
/// nothing of it after Process returns.
struct MLAWBInfo {
	void* srcAddr;     ///< address of the source buffer, as registered with the platform
	int32_t srcWidth;  ///< source width in pixels, at least 1
	int32_t srcHeight; ///< source height in rows, at least 1
	int32_t srcStride; ///< source row pitch in bytes, at least 1
	int32_t srcFormat; ///< source format: rp::kYuvFormatNv12 or rp::kYuvFormatNv21
	void* dstAddr;     ///< address of the destination buffer, as registered with the platform
	int32_t dstWidth;  ///< destination width in pixels, at least 1
	int32_t dstHeight; ///< destination height in rows, at least 1
	int32_t dstStride; ///< destination row pitch in bytes, at least 1
	int32_t dstFormat; ///< destination format: rp::kYuvFormatNv12 or rp::kYuvFormatNv21
	int32_t passThroughMode; ///< passed to the engine (its low byte)
	uint8_t reserved52[4];   ///< not read
	void* pCameraMetadata;   ///< the frame's camera metadata, passed through; must not be null
	uint8_t passThroughFlag; ///< passed to the engine
	uint8_t reserved65[3];   ///< not read
	uint8_t passThroughBlock[24]; ///< passed to the engine byte for byte
	uint8_t reserved92[4];        ///< not read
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

/// Sends one image per Process call through an ML AWB session that is
/// opened for the request and ended before the call returns. While it runs,
/// the session is the kind's stored session, which
/// ResourcePool::ReleaseClientHandle() with "MLAWBClient" clears.
///
/// Get one from ResourcePool::CreateMLAWBClient() or, owned by the caller,
/// from GetMLAWBClientInstance(). Process is synchronous. Calls on one
/// object are serialised; objects of the kind take turns on the kind's
/// state, so they may be used from different threads.
class MLAWBClient
{
public:
	/// A client with no name and the dump switch off.
	MLAWBClient();
	/// Needs no engine call: no session outlives a Process call.
	virtual ~MLAWBClient(); // 0, 1
	/// Stores @p name and reads the dump switch (the integer is ignored).
	/// @return rp::kStatusOk; rp::kStatusUnavailable when memory for the name was refused (one error line,
	///         nothing changed)
	virtual int Init(int, const std::string& name); // 2
	/// Balances one image through a session opened and ended for it.
	/// @param info the request; null is refused
	/// @return rp::kStatusOk done by the engine;
	///         rp::kStatusUnavailable no session could be opened, or memory was refused (one
	///         error line; nothing is sent, no session left open); rp::kStatusRefused null or
	///         invalid request
	///         (a size or stride below 1, or a null address or metadata);
	///         rp::kStatusEngineFailed the engine failed the request (the status half of its result
	///         was not 0; one error line "Process: the engine failed the
	///         request (engine status N)"; the session is ended as ever)
	virtual int Process(const MLAWBInfo* info) RP_EXCLUDES(mProcessMutex); // 3
	/// Turns the dump switch off.
	/// @return rp::kStatusOk
	virtual int Stop(); // 4
	/// Replaces the kind's stored session without ending the old one; null
	/// stores none. A handle given here is the platform's own session, which
	/// the kind's next request uses and ends. However it is ended (by this
	/// kind, by the IPE reprocess kind, or by
	/// ResourcePool::ReleaseClientHandle() under any name), the kind no
	/// longer stores it and neither uses nor ends it again, also when the
	/// engine gives its address to a later session. When memory to keep it
	/// is refused the kind stores nothing (one error line
	/// "SetPostprocHandle: out of memory") and the session stays the
	/// platform's.
	virtual void SetPostprocHandle(PostprocHandle handle); // 5

	MLAWBClient(const MLAWBClient&) = delete;            ///< not copyable
	MLAWBClient& operator=(const MLAWBClient&) = delete; ///< not copyable

private:
	// Locks: an object's mProcessMutex first, then the kind's sStateMutex,
	// which every object of the kind shares. The kind's stored session is
	// kept in the library's session registry, under its own lock, so that
	// SetPostprocHandle and the pool's release path need neither.
	int32_t mDumpEnable;
	std::string mName;
	std::mutex mProcessMutex RP_ACQUIRED_BEFORE(sStateMutex);

	static rp::KindMutex sStateMutex;
	static uint32_t sNextFrameNum RP_GUARDED_BY(sStateMutex);
};

/// A new bare ML AWB client.
/// @return a client owned by the caller, who deletes it (through the virtual
///         destructor); null when it could not be allocated
extern "C" RP_EXPORT MLAWBClient* GetMLAWBClientInstance();
