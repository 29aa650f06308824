// The log level of a host process, set by RP_LOG_LEVEL when this stand-in
// loads, as a device's "log.tag" property sets it there: every process that
// uses the library loads the properties stand-in, so one word in the
// environment quiets (or opens up) the library's lines with no code:
//   RP_LOG_LEVEL=W ./my_program
// Values: V, D, I, W, E, F, S or verbose, debug, info, warn, error, fatal,
// silent (any case); unset leaves the log library's default (info).
#include <android/log.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

struct LevelName {
	const char* word;
	int priority;
};

constexpr LevelName kLevels[] = {
	{ "verbose", ANDROID_LOG_VERBOSE }, { "debug", ANDROID_LOG_DEBUG },
	{ "info", ANDROID_LOG_INFO },       { "warn", ANDROID_LOG_WARN },
	{ "error", ANDROID_LOG_ERROR },     { "fatal", ANDROID_LOG_FATAL },
	{ "silent", ANDROID_LOG_SILENT },
};

bool SameWord(const char* text, const char* word)
{
	for (; *text && *word; text++, word++) {
		if (std::tolower(static_cast<unsigned char>(*text)) != *word)
			return false;
	}
	return *text == *word;
}

// The priority `text` names, or 0 when it names none.
int PriorityOf(const char* text)
{
	for (const LevelName& level : kLevels) {
		const bool letter = text[0] && !text[1] &&
				    std::tolower(static_cast<unsigned char>(text[0])) == level.word[0];
		if (letter || SameWord(text, level.word))
			return level.priority;
	}
	return 0;
}

bool ApplyLogLevel()
{
	const char* text = std::getenv("RP_LOG_LEVEL"); // NOLINT(concurrency-mt-unsafe): at load
	if (!text || !*text)
		return false;
	const int priority = PriorityOf(text);
	if (!priority) {
		__android_log_print(ANDROID_LOG_ERROR, "hostplatform",
				    "RP_LOG_LEVEL=%s names no log level (V, D, I, W, E, F, S or "
				    "verbose, debug, info, warn, error, fatal, silent); the level "
				    "stays as it was",
				    text);
		return false;
	}
	__android_log_set_minimum_priority(priority);
	return true;
}

// Runs when the stand-in loads, before the program's main.
const bool kLogLevelApplied = ApplyLogLevel();

} // namespace
