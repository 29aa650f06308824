// System properties as the platform offers them, for host builds.
#pragma once

#include <stdint.h>

#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value of `key` (or `default_value` when it is unset) into
// `value`, which holds PROPERTY_VALUE_MAX bytes; returns the length.
int property_get(const char* key, char* value, const char* default_value);

// "1", "y", "yes", "on", "true" read as true; "0", "n", "no", "off", "false"
// as false; anything else, or an unset key, gives `default_value`.
int8_t property_get_bool(const char* key, int8_t default_value);

// Host only: sets `key` to `value` (at most PROPERTY_VALUE_MAX - 1
// characters); returns 0, or -1 for a bad argument. A null value unsets.
int property_set(const char* key, const char* value);

#ifdef __cplusplus
}
#endif
