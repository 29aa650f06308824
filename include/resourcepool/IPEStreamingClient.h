/// @file
/// The IPE streaming client: converts a source image into a destination
/// image through the engine's IPE in streaming mode, one session kept until
/// Stop, completions reported with the caller's frame number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "resourcepool/AsyncClientCommon.h"
#include "resourcepool/CallerFormats.h"
#include "resourcepool/Export.h"
#include "resourcepool/PostprocTypes.h"
#include "resourcepool/Status.h"

/// One image of an IPEStreamingInfo request; the caller fills every field.
struct IPEStreamingImage {
	void* addr{};    ///< address of the image buffer, as registered with the platform; not null
	int32_t width{}; ///< width in pixels, at least 1
	int32_t height{};        ///< height in rows, at least 1
	int32_t stride{};        ///< row pitch in bytes, at least 1
	int32_t format{};        ///< rp::kYuvFormatNv12 or rp::kYuvFormatNv21
	int32_t bitType{};       ///< logged only
	uint8_t reserved28[4]{}; ///< not read
};

static_assert(offsetof(IPEStreamingImage, addr) == 0, "IPEStreamingImage layout");
static_assert(offsetof(IPEStreamingImage, width) == 8, "IPEStreamingImage layout");
static_assert(offsetof(IPEStreamingImage, height) == 12, "IPEStreamingImage layout");
static_assert(offsetof(IPEStreamingImage, stride) == 16, "IPEStreamingImage layout");
static_assert(offsetof(IPEStreamingImage, format) == 20, "IPEStreamingImage layout");
static_assert(offsetof(IPEStreamingImage, bitType) == 24, "IPEStreamingImage layout");
static_assert(sizeof(IPEStreamingImage) == 32, "IPEStreamingImage size");

/// The caller's request to IPEStreamingClient. The named fields are the
/// caller's to fill (members start zeroed); reserved bytes belong to the
/// caller's definition and are never touched. Pass it as a
/// `std::shared_ptr`: the client keeps it until the request's completion
/// and only reads it.
struct alignas(16) IPEStreamingInfo {
	IPEStreamingImage src;      ///< the source image
	IPEStreamingImage dst;      ///< the destination image (the engine scales)
	uint32_t passThroughMode{}; ///< passed to the engine (its low byte)
	uint8_t reserved68[4]{};    ///< not read
	void* pCameraMetadata{}; ///< the frame's camera metadata, passed through; must not be null
	int32_t privateValue{};  ///< passed to the engine
	uint8_t passThroughFlag{};      ///< passed to the engine
	uint8_t reserved85[3]{};        ///< not read
	uint8_t passThroughBlock[24]{}; ///< passed to the engine byte for byte
	uint8_t reserved112[128]{};     ///< not read
	int32_t frameNum{}; ///< the caller's number of the request, reported back; unique among requests in flight
	uint8_t reserved244[12]{}; ///< not read
	/// Called with frameNum when the request is done, on an engine thread
	/// (see IPEStreamingClient); may be empty.
	std::function<void(int)> callback;
	uint8_t streamingMode{}; ///< passed to the engine; non-zero in the first request opens the streaming mode session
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

/// Converts a source image into a destination image per request, through
/// one IPE streaming session that the first valid request opens and Stop
/// ends (the first request's sizes and formats describe the session). Every
/// request is kept in flight until its completion, which reports the
/// caller's frameNum.
///
/// Get one from ResourcePool::CreateIPEStreamingClient() or, owned by the
/// caller, from GetIPEStreamingClientInstance(); call Init, then Process per
/// frame; call Stop before dropping the client: the destructor does not end
/// the session, and completions use the client. Process calls on one client
/// are serialised; Init and Stop must not run at the same time as a Process
/// on the same client.
///
/// Completions: the completion function of a request runs once, on a thread
/// of the engine, possibly before Process has returned (inside the engine
/// call) and possibly at the same time as another request's completion.
/// It should not block for long: it holds an engine thread. A completion
/// that runs on an engine thread may end the client (Stop) and drop the
/// last reference to it, provided no call on the client is still running
/// on another thread (a Process call in particular): the request's
/// record is released before the caller's function is called, nothing
/// of the client is used after it returns, and the engine delivers no
/// completion of the session once it has been ended. A completion that
/// the engine runs inside Process, on the submitting thread, must not end
/// or release the client. It may not submit to the same client either:
/// that Process call is refused at once with rp::kStatusUnavailable and one error line ("called
/// from inside its own completion"), since the submitting call holds the
/// client until the engine returns. A completion on an engine thread may
/// submit the next frame. An exception that the completion function
/// throws is caught where the client calls it (one error line) and goes
/// no further; the request counts as completed, and Process reports it as
/// taken.
class IPEStreamingClient
{
public:
	/// A client with no session and the dump switch off.
	IPEStreamingClient();
	/// Does not end the session: call Stop first.
	virtual ~IPEStreamingClient(); // 0, 1
	/// Stores @p name, reads the dump switch and starts afresh: a session
	/// still open is ended and the requests in flight are dropped.
	/// @return rp::kStatusOk; rp::kStatusUnavailable when memory for the name was refused (one error line,
	///         nothing changed)
	virtual int Init(int value, const std::string& name) RP_EXCLUDES(mMapMutex); // 2
	/// Hands one image to the engine; opens the session on the first call.
	/// @param info the request, kept until its completion
	/// @return rp::kStatusOk handed to the engine (when the engine's own result for it
	///         is a failure, one error line "Process: the engine failed frame N
	///         (engine status S)" with frameNum; the engine
	///         still completes the request); rp::kStatusUnavailable no session could be opened, or memory was refused
	///         (one error line; nothing is sent or kept, a session opened by
	///         the call is ended); rp::kStatusRefused null or invalid
	///         request (a size or stride below 1, a null address or
	///         metadata), or a frameNum still in flight; rp::kStatusUnavailable also when called
	///         from inside a completion that this client's Process runs
	virtual int Process(std::shared_ptr<IPEStreamingInfo> info)
		RP_EXCLUDES(mProcessMutex, mMapMutex); // 3
	/// Ends the session and drops the requests in flight; the engine runs
	/// none of their completions afterwards.
	/// @return rp::kStatusOk
	virtual int Stop() RP_EXCLUDES(mMapMutex); // 4

	IPEStreamingClient(const IPEStreamingClient&) = delete;            ///< not copyable
	IPEStreamingClient& operator=(const IPEStreamingClient&) = delete; ///< not copyable

private:
	// Locks: mProcessMutex for a whole Process, then mMapMutex for single map
	// accesses; completions take mMapMutex alone.
	friend class IPECallback;
	friend class rp::AsyncRequestCore<IPEStreamingClient>;

	bool CheckParams(const IPEStreamingInfo& info) const;
	rp::ReadyRequest<IpeStreamingPrivate> Prepare(std::shared_ptr<IPEStreamingInfo> info)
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

/// A new bare IPE streaming client.
/// @return a client owned by the caller, who deletes it (through the virtual
///         destructor) after Stop; null when it could not be allocated
extern "C" RP_EXPORT IPEStreamingClient* GetIPEStreamingClientInstance();
