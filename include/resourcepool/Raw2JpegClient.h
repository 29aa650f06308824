/// @file
/// The RAW to JPEG client: encodes RAW frames into JPEG images through one
/// engine session kept for the client's life, and reports each completion
/// with the frame number the caller gave.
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
#include "resourcepool/CallerFormats.h"
#include "resourcepool/CameraBlob.h"
#include "resourcepool/PostprocTypes.h"
#include "resourcepool/Status.h"

/// The caller's request to Raw2JpegClient. The named fields are the
/// caller's to fill (members start zeroed); reserved bytes belong to the
/// caller's definition and are never touched. Pass it as a
/// `std::shared_ptr`: the client keeps it until the request's completion
/// and only reads it.
struct alignas(16) Raw2JpegInfo {
	void* srcAddr{};    ///< address of the RAW frame, as registered with the platform; not null
	int32_t srcWidth{}; ///< frame width in pixels, at least 1
	int32_t srcHeight{}; ///< frame height in rows, at least 1
	int32_t srcStride{}; ///< row pitch of the frame in bytes; logged only
	int32_t srcFormat{}; ///< how the frame is packed: rp::kRawFormatMipi10 and the other RAW formats
	int32_t srcSize{};       ///< bytes of the frame, at least 1
	uint8_t reserved28[4]{}; ///< not read
	/// Start address of the JPEG output buffer, as registered with the
	/// platform (on a host: hostplatform::RegisterBuffer(dstAddr, capacity));
	/// the client looks its handle up. The registered size is the room for
	/// the JPEG; one that does not fit is not written. Not null. The JPEG
	/// starts at its first byte; when the buffer has room after it, its last
	/// sizeof(rp::CameraBlob) bytes are the blob trailer that gives the JPEG's
	/// size (resourcepool/CameraBlob.h), as on a device: the completion
	/// carries only the frame number.
	void* dstAddr{};
	uint8_t reserved40[8]{}; ///< not read
	/// A JPEG buffer has no rows: give its capacity in bytes. At least 1
	/// (else Process returns rp::kStatusRefused); only logged, never sent to the engine.
	int32_t dstStride{};
	uint8_t reserved52[4]{};        ///< not read
	int32_t bufSize{};              ///< bytes of the output buffer; logged only
	uint8_t reserved60[4]{};        ///< not read
	uint32_t passThroughMode{};     ///< passed to the engine (its low byte)
	uint8_t reserved68[12]{};       ///< not read
	bool extendedMaxZoom{};         ///< passed to the engine
	uint8_t reserved81[7]{};        ///< not read
	void* pCameraMetadata{};        ///< the frame's camera metadata, passed through
	uint8_t passThroughFlag{};      ///< passed to the engine
	uint8_t reserved97[3]{};        ///< not read
	uint32_t passThroughBlock[6]{}; ///< passed to the engine byte for byte
	int32_t frameNum{}; ///< the caller's number of the request, reported back; unique among requests in flight
	int32_t jpegWidth{};  ///< width of the JPEG picture (the engine scales)
	int32_t jpegHeight{}; ///< height of the JPEG picture
	/// The output buffer's allocation as the session and its output entry
	/// describe it, not the picture's size (that is jpegWidth, jpegHeight):
	/// its capacity in bytes, as a camera allocates a JPEG buffer (width =
	/// bytes, height = 1). The host reference engine reads neither: the room
	/// is the registered buffer's size.
	int32_t dstWidth{};
	int32_t dstHeight{}; ///< 1 for a JPEG buffer described as width = bytes (see dstWidth)
	uint8_t reserved144[16]{}; ///< not read
	/// Called with frameNum when the request is done, on an engine thread
	/// (see Raw2JpegClient). May be empty: the request is then done when
	/// Process returns, and is not kept in flight.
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

/// Encodes RAW frames into JPEG images through one engine session that the
/// first valid request opens and Destroy ends. Each request with a
/// completion function is kept in flight until its completion, which
/// reports the caller's frameNum. The JPEG's byte count is the engine's
/// matter: this client does not report it.
///
/// Get one from ResourcePool::CreateRaw2JpegClient(), call Init, then
/// Process per frame; call Destroy before dropping the client: the
/// destructor does not end the session, and completions use the client.
/// Process calls on one client are serialised; Init and Destroy must not
/// run at the same time as a Process on the same client.
///
/// Completions: the completion function of a request runs once, on a thread
/// of the engine, possibly before Process has returned (inside the engine
/// call) and possibly at the same time as another request's completion.
/// It should not block for long: it holds an engine thread. A completion
/// that runs on an engine thread may end the client (Destroy) and drop the
/// last reference to it, provided no call on the client is still running
/// on another thread (a Process call in particular): the request's
/// record is released before the caller's function is called, nothing
/// of the client is used after it returns, and the engine delivers no
/// completion of the session once it has been ended. A completion that
/// the engine runs inside Process, on the submitting thread, must not end
/// or release the client. It may not submit to the same client either:
/// that Process call is refused at once with rp::kStatusRefused and one error line ("called
/// from inside its own completion"), since the submitting call holds the
/// client until the engine returns. A completion on an engine thread may
/// submit the next frame. An exception that the completion function
/// throws is caught where the client calls it (one error line) and goes
/// no further; the request counts as completed, and Process reports it as
/// taken.
class Raw2JpegClient
{
public:
	/// A client with no session.
	Raw2JpegClient();
	/// Does not end the session: call Destroy first.
	virtual ~Raw2JpegClient(); // 0, 1
	/// Stores @p name and @p value, reads the dump switch and lets
	/// completions be reported again after a Destroy.
	/// @return rp::kStatusOk; rp::kStatusRefused when memory for the name was refused (one error line,
	///         nothing changed)
	virtual int Init(int value, const std::string& name); // 2
	/// Hands one frame to the engine; opens the session on the first call.
	/// @param info the request, kept until its completion
	/// @return rp::kStatusOk handed to the engine (when the engine's own result for it
	///         is a failure, one error line "Process: the engine failed frame N
	///         (engine status S)" with frameNum; the engine
	///         still completes the request); rp::kStatusRefused null or invalid request (a size or dstStride
	///         below 1, a null address), a frameNum still in flight, no
	///         session could be opened, or memory was refused (one error line;
	///         nothing is sent or kept, a session opened by the call is ended),
	///         or called from inside a completion that this client's Process
	///         runs
	virtual int Process(std::shared_ptr<Raw2JpegInfo> info)
		RP_EXCLUDES(mProcessMutex, mMapMutex); // 3
	/// Ends the session and drops the requests in flight; completions that
	/// still arrive are not reported until the next Init.
	/// @return rp::kStatusOk
	virtual int Destroy() RP_EXCLUDES(mMapMutex, mDestroyMutex); // 4
	/// Does nothing: this kind's session belongs to the object.
	virtual void SetPostprocHandle(PostprocHandle handle); // 5

	Raw2JpegClient(const Raw2JpegClient&) = delete;            ///< not copyable
	Raw2JpegClient& operator=(const Raw2JpegClient&) = delete; ///< not copyable

private:
	// Locks: mProcessMutex for a whole Process, then mMapMutex for single map
	// accesses; completions take mMapMutex alone.
	friend class Raw2JpegCallback;
	friend class rp::AsyncRequestCore<Raw2JpegClient>;

	rp::ReadyRequest<Raw2JpegPrivate> ProcessPostproc(std::shared_ptr<Raw2JpegInfo> info)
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
