// Lock annotations that clang's -Wthread-safety checks inside the library:
// which mutex guards which member, and which locks a function needs or must
// not hold. They compile to nothing elsewhere. With libc++ (built with
// _LIBCPP_ENABLE_THREAD_SAFETY_ANNOTATIONS) std::mutex and std::lock_guard
// carry the matching capability attributes. The public headers use the
// prefixed forms of resourcepool/LockAnnotations.h.
#pragma once

#include "resourcepool/LockAnnotations.h"

#define GUARDED_BY(x) RP_GUARDED_BY(x)
#define PT_GUARDED_BY(x) RP_PUBLIC_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) RP_REQUIRES(__VA_ARGS__)
#define EXCLUDES(...) RP_EXCLUDES(__VA_ARGS__)
#define ACQUIRED_AFTER(...) RP_ACQUIRED_AFTER(__VA_ARGS__)
#define ACQUIRED_BEFORE(...) RP_ACQUIRED_BEFORE(__VA_ARGS__)
#define RETURN_CAPABILITY(x) RP_PUBLIC_THREAD_ANNOTATION(lock_returned(x))
#define ACQUIRE(...) RP_PUBLIC_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) RP_PUBLIC_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS RP_PUBLIC_THREAD_ANNOTATION(no_thread_safety_analysis)
