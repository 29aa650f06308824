/// @file
/// The IPE reprocess client: one YUV image through the engine's IPE
/// reprocess session per call, with one session shared by every object of
/// the process and kept open while the image configuration stays the same.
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

class SessionUse;
struct PostprocProcessParams;

/// The caller's request to both IPE reprocess clients: a source and a
/// destination image. Every field is the caller's to fill; zero what is not
/// used (the reserved bytes are never read). The client only reads the
/// record and keeps nothing of it after Process returns.
struct IPEReprocInfo {
	void* srcAddr;         ///< address of the source buffer, as registered with the platform
	int32_t srcWidth;      ///< source width in pixels, at least 1
	int32_t srcHeight;     ///< source height in rows, at least 1
	int32_t srcStride;     ///< source row pitch in bytes, at least 1
	int32_t srcFormat;     ///< source format: rp::kYuvFormatNv12 or rp::kYuvFormatNv21
	int32_t srcBitType;    ///< logged only
	uint8_t reserved28[4]; ///< not read
	void* dstAddr;      ///< address of the destination buffer, as registered with the platform
	int32_t dstWidth;   ///< destination width in pixels, at least 1 (the engine scales)
	int32_t dstHeight;  ///< destination height in rows, at least 1
	int32_t dstStride;  ///< destination row pitch in bytes, at least 1
	int32_t dstFormat;  ///< destination format: rp::kYuvFormatNv12 or rp::kYuvFormatNv21
	int32_t dstBitType; ///< logged only
	uint8_t reserved60[4]; ///< not read
	int32_t passThroughMode; ///< passed to the engine (its low byte); a change opens a new session
	uint8_t reserved68[4];   ///< not read
	void* pCameraMetadata;   ///< the frame's camera metadata, passed through; must not be null
	int32_t param0;          ///< passed to the engine
	uint8_t passThroughFlag; ///< passed to the engine
	uint8_t reserved85[3];   ///< not read
	uint8_t passThroughBlock[24]; ///< passed to the engine byte for byte
	int32_t param1;               ///< passed to the engine
	int32_t param2;               ///< passed to the engine
	uint8_t tailFlag;             ///< passed to the engine (IPEReprocClient only)
	uint8_t reserved121[3];       ///< not read
	uint8_t tailBlock[16];        ///< passed to the engine byte for byte (IPEReprocClient only)
	uint8_t reserved140[4];       ///< not read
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

/// Reprocesses one YUV image per Process call through the IPE reprocess
/// session that all objects of this kind share. The session stays open
/// between calls and is replaced when a request's sizes, formats,
/// `passThroughMode` or the engine's configuration for it change; a new
/// session is handed to the platform under "IPEClient", which may give it
/// back through ResourcePool::ReleaseClientHandle().
///
/// Get one from ResourcePool::CreateIPEReprocClient() or, owned by the
/// caller, from GetIPEReprocClientInstance(). Process is synchronous: when
/// it returns the engine has taken the request and nothing of the record is
/// kept. Calls on one object are serialised; objects of the kind may be
/// used from different threads, and their requests take turns on the shared
/// session. Nothing ends the shared session when an object goes away.
class IPEReprocClient
{
public:
	/// A client with no name and the dump switch off.
	IPEReprocClient();
	/// Leaves the shared session open.
	virtual ~IPEReprocClient(); // 0, 1
	/// Stores @p name and reads the dump switch (the integer is ignored).
	/// @return rp::kStatusOk; rp::kStatusUnavailable when memory for the name was refused (one error line,
	///         nothing changed)
	virtual int Init(int, const std::string& name); // 2
	/// Reprocesses one image; opens or replaces the shared session as needed.
	/// @param info the request; null is refused
	/// @return rp::kStatusOk done by the engine;
	///         rp::kStatusUnavailable no session could be opened, or memory was refused (one
	///         error line; nothing is sent and no session opened); rp::kStatusRefused null
	///         or invalid request
	///         (a size or stride below 1, or a null address or metadata);
	///         rp::kStatusEngineFailed the engine failed the request (the status half of its result
	///         was not 0; one error line "Process: the engine failed the
	///         request (engine status N)"; the shared session stays open)
	virtual int Process(const IPEReprocInfo* info) RP_EXCLUDES(mProcessMutex); // 3
	/// Turns the dump switch off; the shared session stays open.
	/// @return rp::kStatusOk
	virtual int Stop(); // 4
	/// Replaces the kind's stored session without ending the old one; null
	/// stores none. A handle given here is the platform's own session, which
	/// the kind uses and may end as a request needs. However it is ended
	/// (by this kind, by the ML AWB kind, or by
	/// ResourcePool::ReleaseClientHandle() under any name), the kind no
	/// longer stores it and neither uses nor ends it again, also when the
	/// engine gives its address to a later session. When memory to keep it
	/// is refused the kind stores nothing (one error line
	/// "SetPostprocHandle: out of memory") and the session stays the
	/// platform's.
	virtual void SetPostprocHandle(PostprocHandle handle); // 5

	IPEReprocClient(const IPEReprocClient&) = delete;            ///< not copyable
	IPEReprocClient& operator=(const IPEReprocClient&) = delete; ///< not copyable

private:
	// Locks: an object's mProcessMutex first, then the kind's sStateMutex,
	// which every object of the kind shares. The kind's stored session is
	// kept in the library's session registry, under its own lock, so that
	// SetPostprocHandle and the pool's release path need neither.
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

	// Takes the kind's stored session into `session`, or ends it and opens
	// one for the request's configuration.
	int CreatePostprocHandle(const IPEReprocInfo& info, SessionUse& session)
		RP_REQUIRES(sStateMutex);
	// The engine's result of the request (status in the high half).
	uint64_t ProcessPostproc(const IPEReprocInfo& info, PostprocProcessParams& record,
				 PostprocHandle session) RP_REQUIRES(sStateMutex);

	int32_t mDumpEnable;
	std::string mName;
	std::mutex mProcessMutex RP_ACQUIRED_BEFORE(sStateMutex);

	static rp::KindMutex sStateMutex;
	static SessionKey sSessionKey RP_GUARDED_BY(sStateMutex);
	static uint32_t sNextFrameNum RP_GUARDED_BY(sStateMutex);
};

/// A new bare IPE reprocess client.
/// @return a client owned by the caller, who deletes it (through the virtual
///         destructor); null when it could not be allocated
extern "C" RP_EXPORT IPEReprocClient* GetIPEReprocClientInstance();
