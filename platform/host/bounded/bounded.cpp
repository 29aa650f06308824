/*
 * Both functions refuse a capacity of zero or above SECUREC_STRING_MAX_LEN, then pass memset or
 * vsnprintf a length that stays within it.
 */
#include "securec.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" errno_t memset_s(void* dest, size_t destMax, int c, size_t count)
{
	if (destMax == 0 || destMax > SECUREC_STRING_MAX_LEN)
		return SECUREC_ERANGE;
	if (!dest)
		return SECUREC_EINVAL;
	if (count > destMax) {
		memset(dest, c, destMax);
		return SECUREC_ERANGE_AND_RESET;
	}
	memset(dest, c, count);
	return EOK;
}

extern "C" int snprintf_s(char* dest, size_t destMax, size_t count, const char* format, ...)
{
	if (!dest || destMax == 0 || destMax > SECUREC_STRING_MAX_LEN)
		return -1;
	if (!format) {
		dest[0] = '\0';
		return -1;
	}

	va_list args;
	va_start(args, format);
	va_list measure;
	va_copy(measure, args);
	// This first pass only measures; it reads a copy because formatting uses up a va_list.
	int needed = vsnprintf(nullptr, 0, format, measure);
	va_end(measure);
	if (needed < 0) {
		va_end(args);
		dest[0] = '\0';
		return -1;
	}

	size_t length = static_cast<size_t>(needed);
	int result;
	if (count < destMax) {
		/* Cut at count characters; the cut text stays. */
		vsnprintf(dest, count + 1, format, args);
		// With count 4, destMax 10 and a text of 6, four characters stay and -1 is returned.
		result = length > count ? -1 : needed;
	} else if (length >= destMax) {
		dest[0] = '\0';
		result = -1;
	} else {
		vsnprintf(dest, destMax, format, args);
		result = needed;
	}
	va_end(args);
	return result;
}
