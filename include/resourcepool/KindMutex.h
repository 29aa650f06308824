// The lock of a client kind's process-wide state, and the lock annotations
// that the public client headers use (prefixed, so that they never clash
// with the library's own annotation macros).
#pragma once

#include <mutex>

#if defined(__clang__)
#define RP_PUBLIC_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define RP_PUBLIC_THREAD_ANNOTATION(x)
#endif

#define RP_GUARDED_BY(x) RP_PUBLIC_THREAD_ANNOTATION(guarded_by(x))
#define RP_REQUIRES(...) RP_PUBLIC_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define RP_EXCLUDES(...) RP_PUBLIC_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RP_ACQUIRED_BEFORE(...) RP_PUBLIC_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define RP_ACQUIRED_AFTER(...) RP_PUBLIC_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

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
