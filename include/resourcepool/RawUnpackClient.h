/// @file
/// The RAW unpack client: unpacks RAW frames into destination buffers
/// through one engine session kept for the client's life, and reports each
/// completion with the caller's own frame number and buffer index.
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
#include "resourcepool/PostprocTypes.h"
#include "resourcepool/Status.h"

namespace rp {
/// RawUnpackInfo::dstFormat asking for 16-bit little-endian samples; any
/// other value asks for the engine's packed RAW layout.
constexpr int32_t kUnpackFormatPlain16 = 34;
} // namespace rp

/// The caller's request to RawUnpackClient. The named fields are the
/// caller's to fill (members start zeroed); reserved bytes belong to the
/// caller's definition and are never touched. Pass it as a
/// `std::shared_ptr`: the client keeps it until the request's completion
/// and only reads it.
struct alignas(16) RawUnpackInfo {
	void* srcAddr{};    ///< address of the RAW frame, as registered with the platform; not null
	int32_t srcWidth{}; ///< frame width in pixels, at least 1
	int32_t srcHeight{}; ///< frame height in rows, at least 1
	int32_t srcStride{}; ///< row pitch of the frame in bytes; logged only
	int32_t srcFormat{}; ///< how the frame is packed: rp::kRawFormatMipi10 and the other RAW formats
	int32_t srcSize{}; ///< bytes of the frame, at least 1
	int32_t bitType{}; ///< logged only
	void* dstAddr{}; ///< address of the destination buffer, as registered with the platform; not null
	uint8_t reserved40[8]{}; ///< not read
	int32_t dstStride{}; ///< row pitch of the destination in bytes, at least 1 (the session also takes it as its output width)
	int32_t dstFormat{}; ///< rp::kUnpackFormatPlain16 for 16-bit samples; any other value: packed RAW
	int32_t bufSize{};              ///< bytes of the destination buffer; logged only
	int32_t dstBitType{};           ///< passed to the engine
	uint32_t passThroughMode{};     ///< passed to the engine (its low byte)
	uint8_t reserved68[12]{};       ///< not read
	bool extendedMaxZoom{};         ///< passed to the engine
	uint8_t reserved81[7]{};        ///< not read
	void* pCameraMetadata{};        ///< the frame's camera metadata, passed through
	uint8_t passThroughFlag{};      ///< passed to the engine
	uint8_t reserved97[3]{};        ///< not read
	uint32_t passThroughBlock[6]{}; ///< passed to the engine byte for byte
	/// The caller's number of the request, reported back; unique among
	/// requests in flight. The record may be reused with a new number
	/// while a request is in flight: each completion ends the request it
	/// was submitted under.
	int32_t frameNum{};
	int32_t bufferIndex{};     ///< the caller's value, reported back with the completion
	uint8_t reserved132[12]{}; ///< not read
	/// Called with (frameNum, bufferIndex) when the request is done, on an
	/// engine thread (see RawUnpackClient). May be empty: the request is
	/// then done when Process returns, and is not kept in flight.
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

/// Unpacks RAW frames through one engine session that the first valid
/// request opens and Destroy ends. Each request with a completion function
/// is kept in flight until its completion, which reports the caller's
/// frameNum and bufferIndex.
///
/// Get one from ResourcePool::CreateRawUnpackClient(), call Init, then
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
class RawUnpackClient
{
public:
	/// A client with no session.
	RawUnpackClient();
	/// Does not end the session: call Destroy first.
	virtual ~RawUnpackClient(); // 0, 1
	/// Stores @p name and @p value, reads the dump switch and lets
	/// completions be reported again after a Destroy.
	/// @return rp::kStatusOk; rp::kStatusRefused when memory for the name was refused (one error line,
	///         nothing changed)
	virtual int Init(int value, const std::string& name); // 2
	/// Hands one frame to the engine; opens the session on the first call.
	/// @param info the request, kept until its completion
	/// @return rp::kStatusOk handed to the engine (when the engine's own result for it
	///         is a failure, one error line "Process: the engine failed frame N
	///         (engine status S)" with the engine frame number; the engine
	///         still completes the request); rp::kStatusRefused null or invalid request (a size or dstStride
	///         below 1, a null address), a frameNum still in flight, no
	///         session could be opened, or memory was refused (one error line;
	///         nothing is sent or kept, a session opened by the call is ended),
	///         or called from inside a completion that this client's Process
	///         runs
	virtual int Process(std::shared_ptr<RawUnpackInfo> info)
		RP_EXCLUDES(mProcessMutex, mMapMutex); // 3
	/// Ends the session and drops the requests in flight; completions that
	/// still arrive are not reported until the next Init.
	/// @return rp::kStatusOk
	virtual int Destroy() RP_EXCLUDES(mMapMutex, mDestroyMutex); // 4
	/// Does nothing: this kind's session belongs to the object.
	virtual void SetPostprocHandle(PostprocHandle handle); // 5

	RawUnpackClient(const RawUnpackClient&) = delete;            ///< not copyable
	RawUnpackClient& operator=(const RawUnpackClient&) = delete; ///< not copyable

private:
	// Locks: mProcessMutex for a whole Process, then mMapMutex for single map
	// accesses; completions take mMapMutex alone.
	friend class RawUnpackCallback;
	friend class rp::AsyncRequestCore<RawUnpackClient>;

	rp::ReadyRequest<RawUnpackPrivate> ProcessPostproc(std::shared_ptr<RawUnpackInfo> info)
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
