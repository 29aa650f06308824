// The library's log on a host. The library writes every line through the
// Android log library; on a host Debian's liblog (android-liblog-dev)
// prints each line at or above its minimum priority to stderr, and with
// nothing set that is every info line: several per request.
#pragma once

#include <android/log.h>

namespace example {

// Only warnings and errors from here on: a refused request still shows
// its lines. ANDROID_LOG_INFO shows every request's lines, ANDROID_LOG_DEBUG
// also the completion bookkeeping.
inline void ShowLibraryErrorsOnly()
{
	__android_log_set_minimum_priority(ANDROID_LOG_WARN);
}

} // namespace example
