// Captures the library's log lines through the Android log's logger hook,
// with debug lines enabled, for the life of the object.
#pragma once

#include <android/log.h>

#include <ostream>
#include <string>
#include <vector>

namespace rptest {

struct LogLine {
	int priority;
	std::string tag;
	std::string message;

	bool operator==(const LogLine& other) const
	{
		return priority == other.priority && tag == other.tag && message == other.message;
	}
};

class LogCapture
{
public:
	LogCapture();
	~LogCapture();

	LogCapture(const LogCapture&) = delete;
	LogCapture& operator=(const LogCapture&) = delete;

	std::vector<LogLine> Lines() const;
	std::vector<LogLine> Lines(const std::string& tag) const;
	std::vector<std::string> Messages(const std::string& tag) const;
	bool Contains(int priority, const std::string& tag, const std::string& message) const;
	size_t Count(const std::string& message) const;
	void Clear();
};

// printf into a std::string, for expected lines: Format("%s/%d: x", "f", 1).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces the logger with one that drops every line (benchmarks).
void SilenceLog();

std::ostream& operator<<(std::ostream& out, const LogLine& line);

} // namespace rptest
