// What is private to the JPEG encoder client: its log catalogue and the
// engine values of its session. The class itself is public
// (resourcepool/JpegClient.h).
#pragma once

#include <cstdint>

#include "resourcepool/JpegClient.h"

namespace jpegclient {

// Device logs are matched against these texts, function names and fixed
// line numbers; keep them exactly as they are, misspellings included.
constexpr const char* kTag = "JpegEncoderClient4RVT";
constexpr const char* kEnterFmt = "enter %s";
constexpr const char* kEncodeFunc = "JpegEncode";
constexpr const char* kStopFunc = "Stop";
constexpr int kCreateFailedLine = 89;
constexpr const char* kCreateFailedMsg = "create postproc handle failed";
constexpr const char* kEncodeFailedMsg = "Jpeg Encode failed. retrun.";
constexpr int kProcessFailedLine = 95;
constexpr const char* kProcessFailedMsg = "process postproc failed";
// A request that is not there never reaches the engine.
constexpr const char* kNullInfoFmt = "%s: invalid param, info is null";
constexpr const char* kFlipFmt = "width = %d, height = %d, flipMirror:%u, rotation:%d";

// The caller's single-plane "Y8  " format is handed on as it is; every
// other source is the engine's YUV 265. The output is always JPEG (33).
constexpr int32_t kCallerFormatY8 = rp::kJpegSourceY8;
constexpr int32_t SourceEngineFormat(int32_t callerFormat)
{
	return callerFormat == kCallerFormatY8 ? kCallerFormatY8 : 265;
}

} // namespace jpegclient
