// An open file descriptor with one owner: closed when it goes, unless the
// owner closed it first to see whether closing failed.
#pragma once

#include <cerrno>

#include <unistd.h>

namespace demo {

class FileDescriptor
{
public:
	explicit FileDescriptor(int fd = -1) : mFd(fd) {}
	~FileDescriptor()
	{
		if (mFd >= 0)
			::close(mFd);
	}
	FileDescriptor(const FileDescriptor&) = delete;
	FileDescriptor& operator=(const FileDescriptor&) = delete;
	FileDescriptor(FileDescriptor&& other) noexcept : mFd(other.mFd) { other.mFd = -1; }
	FileDescriptor& operator=(FileDescriptor&& other) noexcept
	{
		if (this != &other) {
			Close();
			mFd = other.mFd;
			other.mFd = -1;
		}
		return *this;
	}

	bool valid() const { return mFd >= 0; }
	int get() const { return mFd; }

	// 0, or the errno of a failed close (a delayed write error shows here).
	// The descriptor is gone either way.
	int Close()
	{
		const int fd = mFd;
		mFd = -1;
		return fd >= 0 && ::close(fd) != 0 ? errno : 0;
	}

private:
	int mFd;
};

} // namespace demo
