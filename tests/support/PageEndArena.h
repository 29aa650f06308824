// Pages of memory followed by an inaccessible page: a block placed at the
// arena's end ends where the guard begins, so a kernel that reads or
// writes one byte past it faults at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace rptest {

class PageEndArena
{
public:
	explicit PageEndArena(size_t capacity)
	{
		mPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
		mUsable = (capacity + mPage - 1) / mPage * mPage;
		void* map =
			mmap(nullptr, mUsable + mPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (map == MAP_FAILED)
			return;
		if (mprotect(map, mUsable, PROT_READ | PROT_WRITE) != 0) {
			munmap(map, mUsable + mPage);
			return;
		}
		mStart = static_cast<uint8_t*>(map);
	}
	~PageEndArena()
	{
		if (mStart)
			munmap(mStart, mUsable + mPage);
	}
	PageEndArena(const PageEndArena&) = delete;
	PageEndArena& operator=(const PageEndArena&) = delete;

	bool Ok() const { return mStart != nullptr; }
	size_t Capacity() const { return mUsable; }

	// The last `bytes` bytes before the guard page (bytes <= Capacity()).
	uint8_t* BlockAtEnd(size_t bytes) const { return mStart + mUsable - bytes; }

private:
	uint8_t* mStart = nullptr;
	size_t mPage = 0;
	size_t mUsable = 0;
};

} // namespace rptest
