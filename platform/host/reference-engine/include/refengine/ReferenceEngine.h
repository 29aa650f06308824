// The host reference engine: the four engine entries with real pixel work
// behind them, so that a workstation build produces pictures one can look
// at. Tests link it directly; the library loads it from the reference
// vendor directory of the build tree.
//
// Host meaning of the engine format codes (every YUV is full-range BT.601,
// as JPEG files use it; every Bayer frame has an RGGB pattern, black level 0):
//   54           NV12: Y plane, then interleaved U,V at 2x2 subsampling
//   265, 34, 35  generic YUV: the layout the buffer was registered as (NV12,
//                NV21 or Y8), else NV21 (as NV12 with V before U)
//   0x20203859   Y8: one 8-bit luma plane
//   32           packed Bayer; the request's givenRawBppType picks the packing:
//                0 (or none) MIPI RAW10, 4 pixels in 5 bytes; 12 MIPI RAW12,
//                2 pixels in 3 bytes; 14 MIPI RAW14, 4 pixels in 7 bytes;
//                16 16-bit little-endian samples
//   38           packed 12-bit Bayer (MIPI RAW12)
//   37           16-bit little-endian Bayer samples holding 10 significant bits
//   22           16-bit little-endian unpacked samples (RAW unpack output);
//                a RAW unpack output entry with 32 gets the same
//   33           JPEG stream; the buffer's registered size is its capacity
// A buffer's row pitch is the stride it was registered with, or the
// tightest pitch of its format when none was given; a YUV buffer's chroma
// plane starts after the registered height (or the image height) of rows.
// Every request is checked before its work; a refused or failed one gets
// its status and one error line under the tag "refengine" (Refusal.h).
#pragma once

#include "PostprocRecords.h"

#if defined(__GNUC__)
#define REFENGINE_EXPORT __attribute__((visibility("default")))
#else
#define REFENGINE_EXPORT
#endif

namespace refengine {

// Status half of a CameraPostProc_Process result.
enum Status : uint32_t {
	kStatusOk = 0,
	kStatusBadRequest = 1, // unknown session, null record, entry counts, missing metadata, sizes
	kStatusUnsupported = 2,   // a format the session type does not take, an odd Bayer size
	kStatusBadBuffer = 3,     // no registered handle, or an image its buffer does not hold
	kStatusJpegTooLarge = 4,  // the JPEG does not fit the output buffer
	kStatusEncoderFailed = 5, // the JPEG encoder refused the image
	kStatusNoMemory = 6,      // no working memory, or no thread for the work
	kStatusFailed = 7,        // the work stopped on an unexpected failure
};

// Largest image side the engine takes, and the most pixels of one image
// (a source, an output or the JPEG size of a request).
constexpr int32_t kMaxSide = 1 << 15;
constexpr int64_t kMaxPixels = int64_t{ 1 } << 28;

// What a query session (type 10) answers: the engine's configuration revision.
constexpr int32_t kQueryValue = 1;

// JPEG quality of every JPEG the engine writes.
constexpr int kJpegQuality = 95;

} // namespace refengine

extern "C" {
REFENGINE_EXPORT PostprocHandle CameraPostProc_Create(const PostprocSessionParams* params);
REFENGINE_EXPORT PostprocResult CameraPostProc_Process(PostprocHandle handle,
						       PostprocProcessParams* params);
REFENGINE_EXPORT void CameraPostProc_ReleaseResources(PostprocHandle handle);
REFENGINE_EXPORT void CameraPostProc_Destroy(PostprocHandle handle);
}
