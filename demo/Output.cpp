#include "Output.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "FileDescriptor.h"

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

// A new, empty file of this process's own in `folder`, named after `name`
// (hidden, so that an interrupted run leaves no file that looks like a
// result); its path goes to `path`. Invalid, with errno set, when none can
// be made. O_EXCL: an entry that is already there, a link included, is
// never opened.
FileDescriptor CreateTemporary(const std::string& folder, const std::string& name, std::string* path)
{
	static std::atomic<unsigned int> sequence{ 0 };
	constexpr int kAttempts = 100;
	for (int attempt = 0; attempt < kAttempts; attempt++) {
		*path = folder + "/." + name + "." + std::to_string(getpid()) + "-" +
			std::to_string(sequence++) + ".tmp";
		FileDescriptor file(open(path->c_str(),
					 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
		if (file.valid() || errno != EEXIST)
			return file;
	}
	return FileDescriptor();
}

// 0, or the errno of the write that failed.
int WriteAll(int fd, const uint8_t* data, size_t size)
{
	while (size > 0) {
		const ssize_t written = write(fd, data, size);
		if (written < 0) {
			if (errno == EINTR)
				continue;
			return errno;
		}
		if (written == 0)
			return EIO;
		data += written;
		size -= static_cast<size_t>(written);
	}
	return 0;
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
	return WriteOutputFile(mPath, name, data, size, error);
}

bool WriteOutputFile(const std::string& folder, const std::string& name, const uint8_t* data,
		     size_t size, std::string* error)
{
	const std::string path = folder + "/" + name;
	std::string temporary;
	FileDescriptor file = CreateTemporary(folder, name, &temporary);
	if (!file.valid()) {
		*error = "cannot write '" + path + "': " + std::strerror(errno);
		return false;
	}
	// A full disk may show at the write or only at the close; the first
	// failure's reason is the one to give.
	int failure = WriteAll(file.get(), data, size);
	const int closeFailure = file.Close();
	if (!failure)
		failure = closeFailure;
	if (failure) {
		// Nothing half-written stays behind to pass for a result.
		unlink(temporary.c_str());
		*error = "writing '" + path + "' failed: " + std::strerror(failure);
		return false;
	}
	// The name now means the finished file, whatever it meant before;
	// only a folder there refuses.
	if (rename(temporary.c_str(), path.c_str()) != 0) {
		failure = errno;
		unlink(temporary.c_str());
		*error = "cannot write '" + path + "': " + std::strerror(failure);
		return false;
	}
	return true;
}

bool WriteOutputFile(const std::string& folder, const std::string& name, const std::string& bytes,
		     std::string* error)
{
	return WriteOutputFile(folder, name, reinterpret_cast<const uint8_t*>(bytes.data()),
			       bytes.size(), error);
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
