#include "Output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace demo {
namespace {

const char* OutcomeText(Outcome outcome)
{
	switch (outcome) {
	case Outcome::Ok:
		return "ok";
	case Outcome::Failed:
		return "FAILED";
	default:
		return "skipped";
	}
}

std::string Join(const std::vector<std::string>& names)
{
	std::string out;
	for (const std::string& name : names)
		out += (out.empty() ? "" : ", ") + name;
	return out.empty() ? "-" : out;
}

} // namespace

bool OutputDir::Open(const std::string& path, std::string* error)
{
	std::error_code ec;
	std::filesystem::create_directories(path, ec);
	if (ec) {
		*error = "cannot create output folder '" + path + "': " + ec.message();
		return false;
	}
	if (!std::filesystem::is_directory(path, ec)) {
		*error = "output '" + path + "' exists and is not a folder";
		return false;
	}
	if (access(path.c_str(), W_OK) != 0) {
		*error = "cannot write into output folder '" + path + "': " + std::strerror(errno);
		return false;
	}
	mPath = path;
	return true;
}

bool OutputDir::Write(const std::string& name, const uint8_t* data, size_t size, std::string* error) const
{
	std::string path = mPath + "/" + name;
	FILE* file = std::fopen(path.c_str(), "wb");
	if (!file) {
		*error = "cannot write '" + path + "': " + std::strerror(errno);
		return false;
	}
	// A full disk may show at any of the three; the first failure's reason
	// is the one to give.
	int failure = 0;
	errno = 0;
	if (std::fwrite(data, 1, size, file) != size)
		failure = errno ? errno : EIO;
	if (std::fflush(file) != 0 && !failure)
		failure = errno ? errno : EIO;
	if (std::fclose(file) != 0 && !failure)
		failure = errno ? errno : EIO;
	if (failure) {
		// Nothing half-written stays behind to pass for a result.
		std::remove(path.c_str());
		*error = "writing '" + path + "' failed: " + std::strerror(failure);
		return false;
	}
	return true;
}

std::string ImageName(const std::string& what, int32_t width, int32_t height, const std::string& kind)
{
	return what + "_" + std::to_string(width) + "x" + std::to_string(height) + "." + kind;
}

void Report::Add(const StepResult& result)
{
	mResults.push_back(result);
	std::printf("[%2zu/%d] %-34s %-30s %-7s %8.1f ms  %s%s%s\n", mResults.size(), mTotal,
		    result.step.c_str(), result.client.c_str(), OutcomeText(result.outcome),
		    result.milliseconds, Join(result.files).c_str(),
		    result.note.empty() ? "" : "  ", result.note.c_str());
	std::fflush(stdout);
}

void Report::PrintSummary(const std::string& outputDir) const
{
	int ok = 0, failed = 0, skipped = 0;
	size_t files = 0;
	double total = 0;
	std::printf("\n%-34s %-30s %-7s %11s  %s\n", "step", "client", "result", "time", "output");
	std::printf("%s\n", std::string(110, '-').c_str());
	for (const StepResult& r : mResults) {
		std::printf("%-34s %-30s %-7s %8.1f ms  %s\n", r.step.c_str(), r.client.c_str(),
			    OutcomeText(r.outcome), r.milliseconds, Join(r.files).c_str());
		ok += r.outcome == Outcome::Ok;
		failed += r.outcome == Outcome::Failed;
		skipped += r.outcome == Outcome::Skipped;
		files += r.files.size();
		total += r.milliseconds;
	}
	std::printf("%s\n", std::string(110, '-').c_str());
	std::printf("%zu steps: %d ok, %d failed, %d skipped; %.1f ms in the clients; %zu files in "
		    "%s/\n",
		    mResults.size(), ok, failed, skipped, total, files, outputDir.c_str());
}

bool Report::AllSucceeded() const
{
	for (const StepResult& r : mResults)
		if (r.outcome == Outcome::Failed)
			return false;
	return true;
}

} // namespace demo
