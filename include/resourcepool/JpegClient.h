// The JPEG encoder client: one engine session per encode, plus the
// library's one pixel routine, an in-place mirror of a semi-planar YUV
// 4:2:0 image. Callers are compiled against the records and the virtual
// slot order below, so both are fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "resourcepool/PostprocTypes.h"

#include "resourcepool/LockAnnotations.h"

// The caller's encode request. Gaps are fields of the caller's own frame
// description that the client does not read.
struct JpegEncodeInfo {
	int32_t srcWidth;
	int32_t srcHeight;
	uint8_t reserved8[4];
	int32_t srcFormat; // 0x20203859 ("Y8  ") is the single-plane format
	uint8_t reserved16[64];
	void* pCameraMetadata;
	void* srcHandle; // native handle of the source buffer
	void* dstHandle; // native handle of the JPEG output buffer
	int32_t jpegWidth;
	int32_t jpegHeight;
	int32_t frameNum;
	int32_t dstWidth;
	int32_t dstHeight;
	uint32_t sourceTag; // only the low byte reaches the engine
	uint8_t privateByte; // the session's one-byte private block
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

// What FlipMirror is to do to an image, and where the image is. Gaps are
// fields of the caller's frame description that the flip does not read.
struct FlipMirrorInfo {
	int32_t rotation;   // degrees; 0 and 180 mirror left-to-right, the rest flip
	uint8_t flipMirror; // 0: leave the image as it is
	uint8_t reserved5[3];
	uint32_t width;    // pixels, which is luma bytes, per row
	uint32_t height;   // rows
	uint32_t stride;   // row pitch of both planes; 0: width rounded up to 64
	uint32_t scanline; // luma plane rows; 0: height
	uint8_t reserved24[88];
	void* addr;       // first byte of the image buffer
	uint32_t bufSize; // bytes in the buffer; nothing at or past it is touched
};

static_assert(offsetof(FlipMirrorInfo, rotation) == 0, "FlipMirrorInfo layout");
static_assert(offsetof(FlipMirrorInfo, flipMirror) == 4, "FlipMirrorInfo layout");
static_assert(offsetof(FlipMirrorInfo, width) == 8, "FlipMirrorInfo layout");
static_assert(offsetof(FlipMirrorInfo, height) == 12, "FlipMirrorInfo layout");
static_assert(offsetof(FlipMirrorInfo, stride) == 16, "FlipMirrorInfo layout");
static_assert(offsetof(FlipMirrorInfo, scanline) == 20, "FlipMirrorInfo layout");
static_assert(offsetof(FlipMirrorInfo, addr) == 112, "FlipMirrorInfo layout");
static_assert(offsetof(FlipMirrorInfo, bufSize) == 120, "FlipMirrorInfo layout");

class JpegClient
{
public:
	JpegClient();
	virtual ~JpegClient();                                                         // 0, 1

	// Nothing to prepare; answers 1 as callers have always seen it.
	virtual int Init();                                                            // 2
	// Mirrors the image in place as `info` says; always 0.
	virtual int FlipMirror(FlipMirrorInfo* info);                                  // 3
	// Encodes one image through a session of its own. 0 or -1; the engine's
	// output value goes to *pOutputValue whenever the engine was asked.
	virtual int JpegEncode(const JpegEncodeInfo* info, uint64_t* pOutputValue)
		RP_EXCLUDES(mProcessMutex);                                       // 4
	virtual int Stop();                                                            // 5
	// This kind keeps no session between calls, so there is nothing to set.
	virtual void SetPostprocHandle(PostprocHandle handle);                         // 6

	JpegClient(const JpegClient&) = delete;
	JpegClient& operator=(const JpegClient&) = delete;

private:
	std::mutex mProcessMutex;
	// The engine reads the private block through a pointer during the
	// process call only, so it lives in the object rather than per request.
	uint8_t mPrivateByte RP_GUARDED_BY(mProcessMutex);
};

