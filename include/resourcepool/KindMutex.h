/// @file
/// The lock of a client kind's process-wide state.
#pragma once

#include <mutex>

#include "resourcepool/LockAnnotations.h"

namespace rp {

/// The lock of a client kind's process-wide state (the IPE reprocess and
/// ML AWB kinds). It appears in the client classes' layout only; callers
/// never use it.
// Recursive on purpose: the pool's release path holds it across the
// client's SetPostprocHandle, which takes it as well, so that ending the
// session and forgetting it happen as one step for every other thread.
class RP_PUBLIC_THREAD_ANNOTATION(capability("mutex")) KindMutex
{
public:
	KindMutex() = default;                           ///< unlocked
	KindMutex(const KindMutex&) = delete;            ///< not copyable
	KindMutex& operator=(const KindMutex&) = delete; ///< not copyable

	/// Takes the lock (again, on the thread that holds it).
	void lock() RP_PUBLIC_THREAD_ANNOTATION(acquire_capability()) { mMutex.lock(); }
	/// Gives one level of the lock back.
	void unlock() RP_PUBLIC_THREAD_ANNOTATION(release_capability()) { mMutex.unlock(); }

private:
	std::recursive_mutex mMutex;
};

} // namespace rp
