// Lock annotations that clang's -Wthread-safety checks: which mutex guards
// which member, and which locks a function needs or must not hold. They
// compile to nothing elsewhere. With libc++ (built with
// _LIBCPP_ENABLE_THREAD_SAFETY_ANNOTATIONS) std::mutex and std::lock_guard
// carry the matching capability attributes.
#pragma once

#if defined(__clang__)
#define RP_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define RP_THREAD_ANNOTATION(x)
#endif

#define GUARDED_BY(x) RP_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) RP_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) RP_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) RP_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRED_AFTER(...) RP_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) RP_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define RETURN_CAPABILITY(x) RP_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS RP_THREAD_ANNOTATION(no_thread_safety_analysis)
