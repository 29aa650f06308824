// The lock of a client kind's process-wide state.
#pragma once

#include <mutex>

#include "resourcepool/LockAnnotations.h"

namespace rp {

// Recursive on purpose: the pool's release path holds it across the
// client's SetPostprocHandle, which takes it as well, so that ending the
// session and forgetting it happen as one step for every other thread.
class RP_PUBLIC_THREAD_ANNOTATION(capability("mutex")) KindMutex
{
public:
	KindMutex() = default;
	KindMutex(const KindMutex&) = delete;
	KindMutex& operator=(const KindMutex&) = delete;

	void lock() RP_PUBLIC_THREAD_ANNOTATION(acquire_capability()) { mMutex.lock(); }
	void unlock() RP_PUBLIC_THREAD_ANNOTATION(release_capability()) { mMutex.unlock(); }

private:
	std::recursive_mutex mMutex;
};

} // namespace rp
