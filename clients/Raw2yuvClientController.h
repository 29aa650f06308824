// Log catalogue and format tables of the Bayer to YUV client. The class
// is in the public header.
#pragma once

#include "PostprocRecords.h"
#include "resourcepool/Raw2yuvClientController.h"

namespace bayer2yuv {

constexpr const char* kTag = "bayer2yuv";

constexpr int kLineEnterRaw = 71;     // "process": RAW image
constexpr int kLineEnterYuv = 73;     // "process": YUV image
constexpr int kLineBps = 75;          // "process": BPS settings
constexpr int kLineCreateFailed = 80; // "process": "create postproc handle failed"

// raw.format 0, 1, 2, 33 give 32; 30 gives 38; anything else 37. The bits
// per pixel: 1 gives 12, 2 gives 14, 33 gives 16, anything else 0.
constexpr int32_t RawFormat(int32_t rawFormat)
{
	return RawInputFormat(rawFormat);
}

constexpr int32_t RawBppType(int32_t rawFormat)
{
	return GivenRawBppType(rawFormat);
}

// yuv.format 32 gives 54, anything else 265.
constexpr int32_t YuvFormat(int32_t yuvFormat)
{
	return YuvEngineFormat(yuvFormat);
}

} // namespace bayer2yuv
