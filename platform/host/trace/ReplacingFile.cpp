#include "ReplacingFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>

namespace hosttrace {

namespace {

// Names already taken (by anything) are skipped; this many in a row means
// the folder is being filled on purpose.
constexpr int kAttempts = 100;

// A part of the temporary's name that another process, or someone who
// knows the pid, cannot foresee: random bytes, or the clock where the
// kernel offers none.
uint64_t Unforeseeable()
{
	uint64_t value = 0;
	if (getrandom(&value, sizeof(value), GRND_NONBLOCK) == static_cast<ssize_t>(sizeof(value)))
		return value;
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

std::string FolderOf(const std::string& path)
{
	const size_t slash = path.rfind('/');
	if (slash == std::string::npos)
		return ".";
	return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path)
{
	const size_t slash = path.rfind('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "<folder>/.<name>.<pid>-<sequence>-<random>.partial": hidden, so that an
// interrupted write leaves nothing that looks like a trace; the pid and a
// sequence keep this process's flushes and other processes apart.
std::string TemporaryName(const std::string& destination)
{
	static std::atomic<unsigned int> sSequence{ 0 };
	char unique[64];
	std::snprintf(unique, sizeof(unique), ".%d-%u-%016" PRIx64 ".partial",
		      static_cast<int>(getpid()), sSequence.fetch_add(1, std::memory_order_relaxed),
		      Unforeseeable());
	// The name's start is enough to tell whose temporary it is; all of a
	// long one would take the folder entry's length past its limit.
	constexpr size_t kNameStart = 128;
	const std::string folder = FolderOf(destination);
	return (folder == "/" ? "" : folder) + "/." + BaseOf(destination).substr(0, kNameStart) + unique;
}

std::string Reason(const std::string& destination, const char* what, int error)
{
	// strerror is safe here on both C libraries we run on: known errors give
	// a constant text, unknown ones a thread-local buffer.
	return "cannot " + std::string(what) + " '" + destination +
	       "': " + std::strerror(error); // NOLINT(concurrency-mt-unsafe)
}

} // namespace

ReplacingFile::~ReplacingFile()
{
	Discard();
}

bool ReplacingFile::Open(const std::string& destination, std::string* error)
{
	Discard();
	mDestination = destination;
	int fd = -1;
	for (int attempt = 0; attempt < kAttempts && fd < 0; attempt++) {
		mTemporary = TemporaryName(destination);
		fd = open(mTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
			  0666);
		if (fd < 0 && errno != EEXIST)
			break;
	}
	if (fd < 0) {
		*error = Reason(destination, "create a temporary file to write", errno);
		mTemporary.clear();
		return false;
	}
	mStream = fdopen(fd, "w");
	if (!mStream) {
		const int failure = errno;
		close(fd);
		unlink(mTemporary.c_str());
		mTemporary.clear();
		*error = Reason(destination, "write", failure);
		return false;
	}
	return true;
}

bool ReplacingFile::Commit(std::string* error)
{
	if (!mStream) {
		*error = Reason(mDestination, "write", EBADF);
		return false;
	}
	// A full disk may show at a write, at the flush or only at the close.
	// No fsync: the rename alone gives readers the old document or the new
	// one; only a machine that stops before the kernel writes its cache back
	// could be left with an empty file, which for a trace (written again at
	// every flush) is not worth making each flush and the program's exit
	// wait for the disk.
	// The flush first: it tries the buffered rest again and leaves the
	// reason in errno, which an earlier failed write's has lost.
	errno = 0;
	const bool flushed = std::fflush(mStream) == 0;
	int failure = flushed && std::ferror(mStream) == 0 ? 0 : (errno != 0 ? errno : EIO);
	if (std::fclose(mStream) != 0 && failure == 0)
		failure = errno;
	mStream = nullptr;
	if (failure == 0 && rename(mTemporary.c_str(), mDestination.c_str()) != 0) {
		*error = Reason(mDestination, "replace", errno);
		Discard();
		return false;
	}
	if (failure != 0) {
		*error = Reason(mDestination, "write", failure);
		Discard();
		return false;
	}
	mTemporary.clear();
	return true;
}

void ReplacingFile::Discard()
{
	if (mStream) {
		std::fclose(mStream);
		mStream = nullptr;
	}
	if (!mTemporary.empty()) {
		unlink(mTemporary.c_str());
		mTemporary.clear();
	}
}

} // namespace hosttrace
