/// @file
/// The JPEG encoder client: one engine session per encode, plus the
/// library's one pixel routine, an in-place mirror of a semi-planar YUV
/// 4:2:0 image. Callers are compiled against the records and the virtual
/// slot order below, so both are fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "resourcepool/CallerFormats.h"
#include "resourcepool/CameraBlob.h"
#include "resourcepool/LockAnnotations.h"
#include "resourcepool/PostprocTypes.h"
#include "resourcepool/Status.h"

namespace rp {

/// JpegEncodeInfo::srcFormat of a single-plane 8-bit luma image ("Y8  ").
/// Every other value is encoded as NV21 (for instance rp::kYuvFormatNv21).
constexpr int32_t kJpegSourceY8 = 0x20203859;

/// @name FlipMirror rotations
/// FlipMirrorInfo::rotation: the rotation in degrees that the picture will
/// get. 0 and 180 make FlipMirror mirror left to right; every other value
/// (90, 270, anything else) makes it flip top to bottom.
/// @{
constexpr int32_t kRotation0 = 0;     ///< upright: mirror left to right
constexpr int32_t kRotation90 = 90;   ///< quarter turn: flip top to bottom
constexpr int32_t kRotation180 = 180; ///< half turn: mirror left to right
constexpr int32_t kRotation270 = 270; ///< three quarters: flip top to bottom
/// @}

/// @name FlipMirror switch
/// FlipMirrorInfo::flipMirror: any non-zero value asks for the mirror.
/// @{
constexpr uint8_t kFlipMirrorOff = 0; ///< leave the image as it is
constexpr uint8_t kFlipMirrorOn = 1;  ///< mirror or flip, as the rotation says
/// @}

} // namespace rp

/// The caller's encode request to JpegClient::JpegEncode. The named fields
/// are the caller's to fill; the gaps are fields of the caller's own frame
/// description that the client does not read. The client checks nothing:
/// the engine judges handles and sizes. Nothing of it is kept after the
/// call.
struct JpegEncodeInfo {
	int32_t srcWidth;       ///< source width in pixels
	int32_t srcHeight;      ///< source height in rows
	uint8_t reserved8[4];   ///< not read
	int32_t srcFormat;      ///< rp::kJpegSourceY8, or any other value for NV21
	uint8_t reserved16[64]; ///< not read
	void* pCameraMetadata;  ///< the frame's camera metadata, passed through
	void* srcHandle;        ///< native handle of the source buffer
	/// Native handle of the JPEG output buffer: a byte buffer whose size is
	/// the room for the JPEG (on a host, the value hostplatform::RegisterBuffer
	/// returned for it, registered with its capacity in bytes).
	void* dstHandle;
	int32_t jpegWidth;  ///< width of the JPEG picture (the engine may scale)
	int32_t jpegHeight; ///< height of the JPEG picture
	int32_t frameNum;   ///< the caller's frame number, passed to the engine
	/// The output buffer's allocation as the session and its output entry
	/// describe it, not the picture's size (that is jpegWidth, jpegHeight):
	/// for a JPEG buffer its capacity in bytes, as a camera allocates a JPEG
	/// buffer (width = bytes, height = 1). The host reference engine reads
	/// neither: the room is the registered buffer's size.
	int32_t dstWidth;
	int32_t dstHeight;   ///< 1 for a JPEG buffer described as width = bytes (see dstWidth)
	uint32_t sourceTag;  ///< only the low byte reaches the engine
	uint8_t privateByte; ///< the session's one-byte private block, passed to the engine
};

static_assert(offsetof(JpegEncodeInfo, srcWidth) == 0, "JpegEncodeInfo layout");
static_assert(offsetof(JpegEncodeInfo, srcHeight) == 4, "JpegEncodeInfo layout");
static_assert(offsetof(JpegEncodeInfo, srcFormat) == 12, "JpegEncodeInfo layout");
static_assert(offsetof(JpegEncodeInfo, pCameraMetadata) == 80, "JpegEncodeInfo layout");
static_assert(offsetof(JpegEncodeInfo, srcHandle) == 88, "JpegEncodeInfo layout");
static_assert(offsetof(JpegEncodeInfo, dstHandle) == 96, "JpegEncodeInfo layout");
static_assert(offsetof(JpegEncodeInfo, jpegWidth) == 104, "JpegEncodeInfo layout");
static_assert(offsetof(JpegEncodeInfo, jpegHeight) == 108, "JpegEncodeInfo layout");
static_assert(offsetof(JpegEncodeInfo, frameNum) == 112, "JpegEncodeInfo layout");
static_assert(offsetof(JpegEncodeInfo, dstWidth) == 116, "JpegEncodeInfo layout");
static_assert(offsetof(JpegEncodeInfo, dstHeight) == 120, "JpegEncodeInfo layout");
static_assert(offsetof(JpegEncodeInfo, sourceTag) == 124, "JpegEncodeInfo layout");
static_assert(offsetof(JpegEncodeInfo, privateByte) == 128, "JpegEncodeInfo layout");

/// What JpegClient::FlipMirror is to do to an image, and where the image
/// is: a semi-planar YUV 4:2:0 picture, the luma plane followed by the plane
/// of interleaved chroma pairs. The named fields are the caller's to fill;
/// the gaps are fields of the caller's frame description that the flip does
/// not read.
struct FlipMirrorInfo {
	int32_t rotation;       ///< rp::kRotation0 and the other rotations, in degrees
	uint8_t flipMirror;     ///< rp::kFlipMirrorOn (any non-zero value) or rp::kFlipMirrorOff
	uint8_t reserved5[3];   ///< not read
	uint32_t width;         ///< pixels, which is luma bytes, per row
	uint32_t height;        ///< rows
	uint32_t stride;        ///< row pitch of both planes; 0: width rounded up to 64
	uint32_t scanline;      ///< rows of the luma plane; 0: height
	uint8_t reserved24[88]; ///< not read
	void* addr;             ///< first byte of the image buffer
	uint32_t bufSize;       ///< bytes in the buffer; nothing at or past it is touched
};

static_assert(offsetof(FlipMirrorInfo, rotation) == 0, "FlipMirrorInfo layout");
static_assert(offsetof(FlipMirrorInfo, flipMirror) == 4, "FlipMirrorInfo layout");
static_assert(offsetof(FlipMirrorInfo, width) == 8, "FlipMirrorInfo layout");
static_assert(offsetof(FlipMirrorInfo, height) == 12, "FlipMirrorInfo layout");
static_assert(offsetof(FlipMirrorInfo, stride) == 16, "FlipMirrorInfo layout");
static_assert(offsetof(FlipMirrorInfo, scanline) == 20, "FlipMirrorInfo layout");
static_assert(offsetof(FlipMirrorInfo, addr) == 112, "FlipMirrorInfo layout");
static_assert(offsetof(FlipMirrorInfo, bufSize) == 120, "FlipMirrorInfo layout");

/// Encodes one YUV or Y8 image into a JPEG buffer per JpegEncode call,
/// through an engine session opened for the call, and mirrors images in
/// place (FlipMirror). The caller passes native buffer handles, so no
/// buffer needs registering for the encode.
///
/// Get one from ResourcePool::CreateJpegClient(). JpegEncode is synchronous
/// and serialised per object; different objects encode in parallel.
/// FlipMirror takes no lock: do not run it on a buffer that an encode is
/// reading at the same time. The object can be dropped whenever no call is
/// running on it.
class JpegClient
{
public:
	/// A client; nothing is opened.
	JpegClient();
	/// Needs no engine call.
	virtual ~JpegClient(); // 0, 1

	/// Nothing to prepare.
	/// @return rp::kStatusJpegInit (1), as callers have always seen it
	virtual int Init(); // 2
	/// Mirrors the image in place as @p info says: left to right for
	/// rotations 0 and 180, top to bottom for any other, nothing when
	/// `flipMirror` is 0. No byte at or past `bufSize` is read or written,
	/// and nothing is allocated.
	/// @param info the image and what to do; null does nothing
	/// @return rp::kStatusOk always
	virtual int FlipMirror(FlipMirrorInfo* info); // 3
	/// Encodes one image through a session of its own.
	/// @param info         the request; null is refused
	/// @param pOutputValue may be null; receives the engine's output value (the low half
	///                     of its result: the JPEG's byte count on success)
	///                     whenever the engine was asked to encode. The output
	///                     buffer also ends with the blob trailer that gives the
	///                     size (rp::CameraBlob) when it has room for it after the JPEG.
	/// @return rp::kStatusOk encoded; rp::kStatusJpegFailed null request, no session could be opened,
	///         memory was refused (one error line, no session left open), or
	///         the engine reported a failure (three error lines, the last
	///         "JpegEncode: the engine failed the request (engine status N)"
	///         with the status half of the engine's result)
	virtual int JpegEncode(const JpegEncodeInfo* info, uint64_t* pOutputValue)
		RP_EXCLUDES(mProcessMutex); // 4
	/// Does nothing.
	/// @return rp::kStatusOk; callers rely on no result
	virtual int Stop(); // 5
	/// Does nothing: this kind keeps no session between calls.
	virtual void SetPostprocHandle(PostprocHandle handle); // 6

	JpegClient(const JpegClient&) = delete;            ///< not copyable
	JpegClient& operator=(const JpegClient&) = delete; ///< not copyable

private:
	std::mutex mProcessMutex;
	// The engine reads the private block through a pointer during the
	// process call only, so it lives in the object rather than per request.
	uint8_t mPrivateByte RP_GUARDED_BY(mProcessMutex);
};
