/// @file
/// The offline IFE client: runs RAW frames through the engine's offline
/// image front end, one session kept for the client's life, one or more
/// output images per request; optionally dumps each input image to a file.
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
#include "resourcepool/Status.h"

namespace rp {
/// IfeProcInfo::format of a MIPI RAW10 frame (4 pixels in 5 bytes). The
/// format only sizes the dump file: other values are dumped as 2 bytes per
/// pixel. The dump writes `height` x `stride` x 5 / 4 bytes for this
/// format, `height` x `stride` x 2 for the others, from `addr`.
constexpr int32_t kIfeFormatMipi10 = 29;
} // namespace rp

/// One output image of an IfeProcInfo request: an NV12 picture that the
/// engine writes at its own size. The caller fills every field.
struct IfeOutputInfo {
	int32_t width{};        ///< width in pixels
	int32_t height{};       ///< height in rows
	uint8_t reserved8[8]{}; ///< not read
	void* addr{};           ///< address of the output buffer, as registered with the platform
};

static_assert(offsetof(IfeOutputInfo, width) == 0, "IfeOutputInfo layout");
static_assert(offsetof(IfeOutputInfo, height) == 4, "IfeOutputInfo layout");
static_assert(offsetof(IfeOutputInfo, addr) == 16, "IfeOutputInfo layout");
static_assert(sizeof(IfeOutputInfo) == 24, "IfeOutputInfo size");

/// The caller's request to IFEClient. The named fields are the caller's to
/// fill (members start zeroed); reserved bytes belong to the caller's
/// definition and are never touched. Pass it as a `std::shared_ptr`: the
/// client keeps it until the request's completion and only reads it.
struct alignas(16) IfeProcInfo {
	uint32_t passThroughMode{}; ///< passed to the engine (its low byte)
	uint8_t reserved4[12]{};    ///< not read
	int32_t width{};            ///< RAW frame width in pixels
	int32_t height{};           ///< RAW frame height in rows
	/// Row pitch of the frame in pixels, not bytes (at least `width`). Only
	/// the dump uses it: with the switch on, `height` x `stride` pixels at
	/// the format's bytes per pixel are read from `addr`, so the buffer
	/// must hold at least that many bytes.
	int32_t stride{};
	int32_t format{}; ///< rp::kIfeFormatMipi10, or another value for 2 bytes per pixel (sizes the dump file)
	void* addr{}; ///< address of the RAW frame, as registered with the platform
	std::vector<IfeOutputInfo> outputs; ///< the output images, at least one; the first sizes the session
	void* pCameraMetadata{};            ///< the frame's camera metadata, passed through
	uint8_t passThroughFlag{};          ///< passed to the engine
	uint8_t reserved73[3]{};            ///< not read
	uint8_t passThroughBlock[24]{}; ///< passed to the engine byte for byte
	uint8_t reserved100[28]{};      ///< not read
	int32_t frameNum{}; ///< the caller's number of the request, reported back; unique among requests in flight
	uint8_t reserved132[12]{}; ///< not read
	/// Called with frameNum when the request is done, on an engine thread
	/// (see IFEClient); may be empty.
	std::function<void(int)> callback;
	uint8_t ifeFlag{}; ///< passed to the engine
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

/// Runs RAW frames through the engine's offline image front end, each
/// request into one or more NV12 output images, through one engine session
/// that the first request opens and Destroy ends. Every request is kept in
/// flight until its completion, which reports the caller's frameNum. With
/// the dump switch on, each input frame is also written to a dump file.
///
/// Get one from ResourcePool::CreateIFEClient(), call Init, then process
/// per frame; call Destroy before dropping the client: the destructor does
/// not end the session, and completions use the client. process calls on
/// one client are serialised; Destroy must not run at the same time as a
/// process on the same client.
///
/// Completions: the completion function of a request runs once, on a thread
/// of the engine, possibly before process has returned (inside the engine
/// call) and possibly at the same time as another request's completion.
/// It should not block for long: it holds an engine thread. A completion
/// that runs on an engine thread may end the client (Destroy) and drop the
/// last reference to it, provided no call on the client is still running
/// on another thread (a Process call in particular): the request's
/// record is released before the caller's function is called, nothing
/// of the client is used after it returns, and the engine delivers no
/// completion of the session once it has been ended. A completion that
/// the engine runs inside process, on the submitting thread, must not end
/// or release the client. It may not submit to the same client either:
/// that process call is refused at once with rp::kStatusUnavailable and one error line ("called
/// from inside its own completion"), since the submitting call holds the
/// client until the engine returns. A completion on an engine thread may
/// submit the next frame. An exception that the completion function
/// throws is caught where the client calls it (one error line) and goes
/// no further; the request counts as completed, and process reports it as
/// taken.
class IFEClient
{
public:
	/// A client with no session and the dump switch off.
	IFEClient();
	/// Does not end the session: call Destroy first.
	virtual ~IFEClient(); // 0, 1
	/// Hands one frame to the engine; opens the session on the first call.
	/// @param info the request, kept until its completion
	/// @return rp::kStatusOk handed to the engine (when the engine's own result for it
	///         is a failure, one error line "process: the engine failed frame N
	///         (engine status S)" with frameNum; the engine
	///         still completes the request); rp::kStatusUnavailable no session could be opened, or memory was refused
	///         (one error line; nothing is sent or kept, a session opened by
	///         the call is ended), or called from inside a completion that
	///         this client's process runs; rp::kStatusRefused null request, no
	///         output image, or a frameNum still in flight
	virtual int process(std::shared_ptr<IfeProcInfo> info) RP_EXCLUDES(mProcessMutex, mMapMutex); // 2
	/// Ends the session and drops the requests in flight; the engine runs
	/// none of their completions afterwards.
	/// @return rp::kStatusOk
	virtual int Destroy() RP_EXCLUDES(mMapMutex); // 3
	/// Reads the dump switch.
	/// @return rp::kStatusOk
	virtual int Init(); // 4

	IFEClient(const IFEClient&) = delete;            ///< not copyable
	IFEClient& operator=(const IFEClient&) = delete; ///< not copyable

private:
	// Locks: mProcessMutex for a whole process, then mMapMutex for single map
	// accesses; completions take mMapMutex alone.
	friend class ifeCallback;
	friend class rp::AsyncRequestCore<IFEClient>;

	void DumpInput(const IfeProcInfo& info) RP_REQUIRES(mProcessMutex);
	rp::ReadyRequest<rp::NoPrivateBlock> Prepare(std::shared_ptr<IfeProcInfo> info)
		RP_REQUIRES(mProcessMutex) RP_EXCLUDES(mMapMutex);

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
