/*
 * Collects the lines that the Android log hands to the process's logger in one list shared by all
 * captures, and answers queries from copies of it. The constructor empties the list, admits
 * verbose lines and installs the collecting logger; the destructor puts the stderr logger back and
 * empties the list again. List and logger belong to the process, so a second capture clears what
 * the first one holds, and whichever ends first stops the collecting for both.
 */
#include "LogCapture.h"

#include <android/log.h>

#include <cstdarg>
#include <mutex>
#include <ostream>

namespace rptest {
namespace {

std::mutex sMutex;
std::vector<LogLine> sLines;

void CaptureLogger(const struct __android_logger_data* data, const char* message)
{
	std::lock_guard<std::mutex> lock(sMutex);
	sLines.push_back({ data->priority, data->tag ? data->tag : "", message ? message : "" });
}

void DropLogger(const struct __android_logger_data*, const char*)
{
}

} // namespace

LogCapture::LogCapture()
{
	Clear();
	__android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
	__android_log_set_logger(CaptureLogger);
}

LogCapture::~LogCapture()
{
	__android_log_set_logger(__android_log_stderr_logger);
	Clear();
}

std::vector<LogLine> LogCapture::Lines() const
{
	// The copy is made under the lock, so the other readers can walk it while new lines still
	// arrive.
	std::lock_guard<std::mutex> lock(sMutex);
	return sLines;
}

std::vector<LogLine> LogCapture::Lines(const std::string& tag) const
{
	std::vector<LogLine> out;
	for (const LogLine& line : Lines())
		if (line.tag == tag)
			out.push_back(line);
	return out;
}

std::vector<std::string> LogCapture::Messages(const std::string& tag) const
{
	std::vector<std::string> out;
	for (const LogLine& line : Lines(tag))
		out.push_back(line.message);
	return out;
}

bool LogCapture::Contains(int priority, const std::string& tag, const std::string& message) const
{
	for (const LogLine& line : Lines())
		if (line.priority == priority && line.tag == tag && line.message == message)
			return true;
	return false;
}

size_t LogCapture::Count(const std::string& message) const
{
	size_t n = 0;
	for (const LogLine& line : Lines())
		n += line.message == message;
	return n;
}

void LogCapture::Clear()
{
	std::lock_guard<std::mutex> lock(sMutex);
	sLines.clear();
}

std::string Format(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	// The measuring pass uses up its argument list, so it gets a copy and the writing pass keeps
	// the original.
	va_list measure;
	va_copy(measure, args);
	int length = vsnprintf(nullptr, 0, format, measure);
	va_end(measure);
	std::string out(length > 0 ? static_cast<size_t>(length) : 0, '\0');
	vsnprintf(&out[0], out.size() + 1, format, args);
	va_end(args);
	return out;
}

void SilenceLog()
{
	__android_log_set_logger(DropLogger);
}

std::ostream& operator<<(std::ostream& out, const LogLine& line)
{
	return out << "{" << line.priority << ", \"" << line.tag << "\", \"" << line.message << "\"}";
}

} // namespace rptest
