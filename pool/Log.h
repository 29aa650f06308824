// The library's one log helper. Every line goes to the Android log with the
// component's tag. Lines that begin "%s/%d: " carry the function name and a
// fixed line number that device logs are matched against, so both are
// spelled out at each call rather than taken from the compiler.
#pragma once

#include <android/log.h>

namespace rp {

enum LogLevel : int {
	kLogDebug = ANDROID_LOG_DEBUG, // 3
	kLogInfo = ANDROID_LOG_INFO,   // 4
	kLogError = ANDROID_LOG_ERROR, // 6
};

} // namespace rp

// A plain line: RP_LOG(rp::kLogInfo, kTag, "text %d", value).
#define RP_LOG(level, tag, fmt, ...) __android_log_print((level), (tag), fmt, ##__VA_ARGS__)

// A "%s/%d: " line: RP_LOG_AT(rp::kLogError, kTag, "Initialize", 52, "dlopen failed").
#define RP_LOG_AT(level, tag, func, line, fmt, ...) \
	__android_log_print((level), (tag), "%s/%d: " fmt, (func), (line), ##__VA_ARGS__)
