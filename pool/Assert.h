// RP_ASSERT(condition): an internal invariant that must hold (a free slot
// that must exist, a state a call requires). In a debug build (the asan
// preset, and every build with RP_ASSERTIONS defined) a broken one logs one
// error line naming the file, the line and the condition, and aborts, so a
// test stops loudly where the assumption broke instead of writing through a
// failed search. In other builds it compiles to nothing and the condition is
// not evaluated: it must have no effect of its own.
//
// Not for what callers or the engine hand in: those are checked where they
// enter and refused with a status.
#pragma once

#if !defined(NDEBUG) || defined(RP_ASSERTIONS)

#include <android/log.h>

#include <cstdlib>

#define RP_ASSERT(condition)                                                                  \
	do {                                                                                  \
		if (!(condition)) {                                                           \
			__android_log_print(ANDROID_LOG_ERROR, "resourcepool",                \
					    "%s:%d: internal invariant broken: %s", __FILE__, \
					    __LINE__, #condition);                            \
			std::abort();                                                         \
		}                                                                             \
	} while (0)

#define RP_ASSERTIONS_ACTIVE 1

#else

// Unevaluated, yet it keeps what the condition names in use.
#define RP_ASSERT(condition) static_cast<void>(sizeof(!(condition)))

#define RP_ASSERTIONS_ACTIVE 0

#endif
