/// @file
/// Lock annotations for the public client headers, which callers compile
/// without the library's private headers; clang checks them with
/// -Wthread-safety. Prefixed so that they never clash with a caller's own
/// macros; not shown in the reference.
#pragma once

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
