/// @file
/// The lock of a client kind's process-wide state.
#pragma once

#include <mutex>
#include <new>

#include "resourcepool/LockAnnotations.h"

namespace rp {

/// The lock of a client kind's process-wide state (the IPE reprocess and
/// ML AWB kinds). It appears in the client classes' layout only; callers
/// never use it.
// Recursive on purpose: the pool's release path holds it across the
// client's SetPostprocHandle, which takes it as well, so that ending the
// session and forgetting it happen as one step for every other thread.
// Never destroyed: a kind's lock is a static that a call after main has
// returned, or from another static's destructor, may still take (with
// some standard libraries a mutex's destructor is not trivial).
class RP_PUBLIC_THREAD_ANNOTATION(capability("mutex")) KindMutex
{
public:
	KindMutex() { new (mStorage) std::recursive_mutex(); } ///< unlocked
	KindMutex(const KindMutex&) = delete;                  ///< not copyable
	KindMutex& operator=(const KindMutex&) = delete;       ///< not copyable

	/// Takes the lock (again, on the thread that holds it).
	void lock() RP_PUBLIC_THREAD_ANNOTATION(acquire_capability()) { Mutex().lock(); }
	/// Gives one level of the lock back.
	void unlock() RP_PUBLIC_THREAD_ANNOTATION(release_capability()) { Mutex().unlock(); }

private:
	std::recursive_mutex& Mutex()
	{
		return *std::launder(reinterpret_cast<std::recursive_mutex*>(mStorage));
	}

	alignas(std::recursive_mutex) unsigned char mStorage[sizeof(std::recursive_mutex)];
};

} // namespace rp
