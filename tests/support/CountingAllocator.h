// Counts every heap allocation of a program, through all forms of the
// global operator new, which this replaces when the program uses
// HeapAllocations(). Under ThreadSanitizer, whose runtime brings its own
// operator new and delete, nothing is replaced and nothing is counted.
#pragma once

#include <cstdint>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RP_TEST_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define RP_TEST_TSAN 1
#endif

namespace rptest {

#if defined(RP_TEST_TSAN)
constexpr bool kCountsAllocations = false;
#else
constexpr bool kCountsAllocations = true;
#endif

// Allocations since the program started, on every thread; 0 where nothing
// is counted.
uint64_t HeapAllocations();

} // namespace rptest
