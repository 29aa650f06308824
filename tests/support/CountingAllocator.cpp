// The counting allocator of the test programs and benchmarks (see
// CountingAllocator.h); the deletes are replaced too, so that a sanitizer
// sees malloc paired with free.
#include "CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if !defined(RP_TEST_TSAN)

namespace {

// Tallies heap requests from all threads in one atomic counter. The replaced operator new forms
// add to it and take memory from malloc or posix_memalign, the matching deletes give it back
// through free, and HeapAllocations reads the total. Deletes leave the counter alone, so it does
// not show what is still in use.
std::atomic<uint64_t> sAllocations{ 0 };

void* Allocate(size_t size)
{
	// Counted before the attempt, so failed requests count too. Relaxed order is enough because no
	// other data depends on the counter.
	sAllocations.fetch_add(1, std::memory_order_relaxed);
	// malloc(0) may return null, which would look like a failure, so an empty request asks for one
	// byte.
	if (void* p = std::malloc(size ? size : 1))
		return p;
	throw std::bad_alloc();
}

void* AllocateAligned(size_t size, size_t alignment)
{
	sAllocations.fetch_add(1, std::memory_order_relaxed);
	void* p = nullptr;
	// posix_memalign rejects alignments below the size of a pointer, so smaller ones are raised to
	// it.
	if (posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment,
			   size ? size : 1) != 0)
		throw std::bad_alloc();
	return p;
}

} // namespace

void* operator new(size_t size)
{
	return Allocate(size);
}

void* operator new[](size_t size)
{
	return Allocate(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
	// Does not go through Allocate, whose throw would end the program inside a noexcept function.
	sAllocations.fetch_add(1, std::memory_order_relaxed);
	return std::malloc(size ? size : 1);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
	sAllocations.fetch_add(1, std::memory_order_relaxed);
	return std::malloc(size ? size : 1);
}

void* operator new(size_t size, std::align_val_t alignment)
{
	return AllocateAligned(size, static_cast<size_t>(alignment));
}

void* operator new[](size_t size, std::align_val_t alignment)
{
	return AllocateAligned(size, static_cast<size_t>(alignment));
}

void operator delete(void* p) noexcept
{
	std::free(p);
}

void operator delete[](void* p) noexcept
{
	std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
	std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
	std::free(p);
}

void operator delete(void* p, std::align_val_t) noexcept
{
	// Memory from posix_memalign is released with free, so the alignment can be ignored.
	std::free(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
	std::free(p);
}

void operator delete(void* p, size_t, std::align_val_t) noexcept
{
	std::free(p);
}

void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
	std::free(p);
}

uint64_t rptest::HeapAllocations()
{
	return sAllocations.load();
}

#else

uint64_t rptest::HeapAllocations()
{
	return 0;
}

#endif
