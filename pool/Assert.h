// RP_ASSERT(condition): an internal invariant that must hold (a free slot
// that must exist, a state a call requires). Debug builds stop loudly at
// the first broken one, so that tests see it; release builds compile it out.
#pragma once

#ifdef NDEBUG
#define RP_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#else
#include <cstdio>
#include <cstdlib>
#define RP_ASSERT(condition)                                                                      \
	((condition) ? static_cast<void>(0)                                                       \
		     : (std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, \
				     #condition),                                                 \
			std::abort()))
#endif
