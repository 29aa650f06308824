// A replacement of the global operator new family for one test program,
// that refuses the n-th heap allocation libresourcepool.so makes on the
// arming thread while armed: the throwing forms throw std::bad_alloc, the
// nothrow forms return null. Allocations of the test itself, of the
// standard library on its behalf and of the host stand-ins (engine, frame
// holder, lookup, log capture) are not counted: an allocation counts when
// the first frame of its call stack outside the standard and C libraries
// and this program lies in libresourcepool.so.
#pragma once

#include <cstddef>

namespace rptest {

class FailingAllocator
{
public:
	// From now on the `failAt`-th counted allocation (1-based) on this
	// thread is refused; 0 counts without refusing.
	static void Arm(size_t failAt);
	// Stops counting on this thread.
	static void Disarm();
	// Counted allocations since Arm, the refused one included.
	static size_t Counted();
	// Whether the refusal happened since Arm.
	static bool Refused();
};

// Arms for the life of the object.
class ArmedAllocator
{
public:
	explicit ArmedAllocator(size_t failAt) { FailingAllocator::Arm(failAt); }
	~ArmedAllocator() { FailingAllocator::Disarm(); }
	ArmedAllocator(const ArmedAllocator&) = delete;
	ArmedAllocator& operator=(const ArmedAllocator&) = delete;
};

} // namespace rptest
