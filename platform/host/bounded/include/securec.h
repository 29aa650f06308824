// Bounded memory and formatting functions of the platform, for host builds.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int errno_t;

#define EOK 0
#define SECUREC_EINVAL 22
#define SECUREC_ERANGE 34
#define SECUREC_ERANGE_AND_RESET 162
#define SECUREC_STRING_MAX_LEN 0x7fffffffUL

// Fills `count` bytes of `dest` (capacity `destMax`) with `c`. A count past
// the capacity fills the whole capacity and reports SECUREC_ERANGE_AND_RESET.
errno_t memset_s(void* dest, size_t destMax, int c, size_t count);

// Formats into `dest` (capacity `destMax`), writing at most `count`
// characters and a terminator. Returns the length written, or -1 when the
// text was cut (cut text kept when count < destMax; dest[0] = 0 when the
// text does not fit destMax) or an argument is bad.
int snprintf_s(char* dest, size_t destMax, size_t count, const char* format, ...)
	__attribute__((format(printf, 4, 5)));

#ifdef __cplusplus
}
#endif
