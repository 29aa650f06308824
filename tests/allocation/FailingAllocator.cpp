/*
 * Sends the replaced operator new forms through Allocate, which takes memory from malloc or
 * posix_memalign unless RefuseThisOne says no. That decision walks the call stack to find who
 * asked, and only then counts. The arming state is thread-local, so allocations on other threads
 * are neither counted nor refused.
 */
#include "FailingAllocator.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace rptest {
namespace {

thread_local bool tArmed = false;
thread_local bool tDeciding = false; // the decision's own allocations pass
thread_local size_t tFailAt = 0;
thread_local size_t tCounted = 0;
thread_local bool tRefused = false;

const void* LibraryBase()
{
	static const void* base = [] {
		Dl_info info{};
		// The library is found through a symbol it exports. If the lookup fails the base is null
		// and stays so, and no allocation counts.
		void* symbol = dlsym(RTLD_DEFAULT, "GetResourcePool");
		return symbol && dladdr(symbol, &info) ? info.dli_fbase : nullptr;
	}();
	return base;
}

const void* ProgramBase()
{
	static const void* base = [] {
		Dl_info info{};
		return dladdr(reinterpret_cast<void*>(&FailingAllocator::Arm), &info) ? info.dli_fbase
										      : nullptr;
	}();
	return base;
}

// Objects that allocate on someone else's behalf: the decision is left to
// the frame that called into them.
bool PassesThrough(const Dl_info& info)
{
	if (info.dli_fbase == ProgramBase())
		return true;
	static const char* const kRuntime[] = { "libstdc++", "libc++",     "libc.so", "libgcc_s",
						"libm.so",   "ld-linux",   "libasan", "libtsan",
						"libubsan",  "libclang_rt" };
	const char* name = info.dli_fname ? info.dli_fname : "";
	for (const char* runtime : kRuntime)
		if (std::strstr(name, runtime))
			return true;
	return false;
}

bool MadeByLibrary()
{
	void* frames[64];
	int depth = backtrace(frames, 64);
	// Walks from the innermost caller outwards; frame 0 is this function. A string grown by the
	// library shows this program, then perhaps the C++ runtime, then the library: counted. If
	// another object such as the engine comes first, the walk ends there, even with the library
	// further out.
	for (int i = 1; i < depth; i++) {
		Dl_info info{};
		// The return address minus one lies in the calling instruction.
		if (!dladdr(static_cast<char*>(frames[i]) - 1, &info))
			continue;
		if (info.dli_fbase == LibraryBase())
			return true;
		if (!PassesThrough(info))
			return false;
	}
	return false;
}

bool RefuseThisOne()
{
	if (!tArmed || tDeciding)
		return false;
	// An operator new reached from the stack walk comes back into this function; without the flag
	// it would start another walk and recurse.
	tDeciding = true;
	bool counted = MadeByLibrary();
	tDeciding = false;
	if (!counted)
		return false;
	tCounted++;
	// Equality refuses a single allocation, so the library can still allocate while it handles the
	// failure. With failAt 0 nothing matches, as the count is at least 1 here.
	if (tCounted != tFailAt)
		return false;
	tRefused = true;
	return true;
}

void* Allocate(size_t size, size_t alignment, bool nothrow)
{
	void* memory = nullptr;
	if (!RefuseThisOne()) {
		// malloc(0) may return null, which would look like a failure below.
		if (size == 0)
			size = 1;
		// The plain forms pass alignment 0 and land here too; only a stricter one, such as 64,
		// needs posix_memalign.
		if (alignment <= alignof(std::max_align_t))
			memory = std::malloc(size);
		else if (posix_memalign(&memory, alignment, size) != 0)
			memory = nullptr;
	}
	// A refusal and real exhaustion both arrive as null and are reported alike.
	if (!memory && !nothrow)
		throw std::bad_alloc();
	return memory;
}

// backtrace() loads its unwinder on first use; that happens here, before
// anything is armed.
const bool kUnwinderLoaded = [] {
	void* frames[4];
	// The bases are looked up here as well, so that their first lookup does not fall inside an
	// armed allocation.
	return backtrace(frames, 4) > 0 && LibraryBase() && ProgramBase();
}();

} // namespace

void FailingAllocator::Arm(size_t failAt)
{
	(void)kUnwinderLoaded;
	tFailAt = failAt;
	tCounted = 0;
	tRefused = false;
	tArmed = true;
}

void FailingAllocator::Disarm()
{
	// The count and the refusal flag stay as they are, so both can be read until the next Arm on
	// this thread.
	tArmed = false;
}

size_t FailingAllocator::Counted()
{
	return tCounted;
}

bool FailingAllocator::Refused()
{
	return tRefused;
}

} // namespace rptest

using rptest::Allocate;

void* operator new(size_t size)
{
	return Allocate(size, 0, false);
}

void* operator new[](size_t size)
{
	return Allocate(size, 0, false);
}

// Passing true keeps Allocate from throwing, which would end the program in a noexcept function.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
	return Allocate(size, 0, true);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
	return Allocate(size, 0, true);
}

void* operator new(size_t size, std::align_val_t alignment)
{
	return Allocate(size, static_cast<size_t>(alignment), false);
}

void* operator new[](size_t size, std::align_val_t alignment)
{
	return Allocate(size, static_cast<size_t>(alignment), false);
}

void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
	return Allocate(size, static_cast<size_t>(alignment), true);
}

void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
	return Allocate(size, static_cast<size_t>(alignment), true);
}

// Memory from malloc and from posix_memalign is released by free alike, so the forms below can
// ignore size and alignment.
void operator delete(void* memory) noexcept
{
	std::free(memory);
}

void operator delete[](void* memory) noexcept
{
	std::free(memory);
}

void operator delete(void* memory, size_t) noexcept
{
	std::free(memory);
}

void operator delete[](void* memory, size_t) noexcept
{
	std::free(memory);
}

// Called by the language when a constructor throws after a nothrow new.
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
	std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
	std::free(memory);
}

void operator delete(void* memory, std::align_val_t) noexcept
{
	std::free(memory);
}

void operator delete[](void* memory, std::align_val_t) noexcept
{
	std::free(memory);
}

void operator delete(void* memory, size_t, std::align_val_t) noexcept
{
	std::free(memory);
}

void operator delete[](void* memory, size_t, std::align_val_t) noexcept
{
	std::free(memory);
}

void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept
{
	std::free(memory);
}

void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept
{
	std::free(memory);
}
