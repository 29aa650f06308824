/*
 * Sends the engine's error lines to the Android log, at error priority and under kLogTag.
 */
#include "EngineLog.h"

#include <android/log.h>

#include <cstdarg>

namespace refengine {

void LogRefusal(const Refusal& refusal, bool stillCompletes) noexcept
{
	// An empty line means it could not be built, so the template goes out with its placeholders
	// unfilled.
	const char* line = refusal.line.empty() ? InfoOf(refusal.reason).line : refusal.line.c_str();
	__android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s%s", line,
			    stillCompletes ? kStillCompletesSuffix : "");
}

void LogError(const char* format, ...) noexcept
{
	va_list args;
	va_start(args, format);
	__android_log_vprint(ANDROID_LOG_ERROR, kLogTag, format, args);
	va_end(args);
}

} // namespace refengine
