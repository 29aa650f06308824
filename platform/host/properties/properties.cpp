/*
 * Keeps string properties in one in-memory map for the whole process, with a mutex held around
 * each access. Readers copy a value out under the lock and then work on their copy, so a
 * concurrent property_set cannot change it under them.
 */
#include "cutils/properties.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex& StoreMutex()
{
	static std::mutex mutex;
	return mutex;
}

std::map<std::string, std::string>& Store()
{
	static std::map<std::string, std::string> store;
	return store;
}

bool Lookup(const char* key, std::string& out)
{
	std::lock_guard<std::mutex> lock(StoreMutex());
	auto it = Store().find(key);
	if (it == Store().end())
		return false;
	out = it->second;
	return true;
}

int CopyValue(char* value, const char* text)
{
	// At most 91 characters are copied, which leaves the last of the 92 bytes for the terminator;
	// a longer default is cut.
	size_t len = strnlen(text, PROPERTY_VALUE_MAX - 1);
	memcpy(value, text, len);
	value[len] = '\0';
	return static_cast<int>(len);
}

} // namespace

extern "C" int property_get(const char* key, char* value, const char* default_value)
{
	if (!value)
		return -1;
	std::string stored;
	// A property stored as an empty string counts as unset here and gives the default.
	if (key && Lookup(key, stored) && !stored.empty())
		return CopyValue(value, stored.c_str());
	if (default_value)
		return CopyValue(value, default_value);
	value[0] = '\0';
	return 0;
}

extern "C" int8_t property_get_bool(const char* key, int8_t default_value)
{
	std::string stored;
	if (!key || !Lookup(key, stored))
		return default_value;
	for (const char* yes : { "1", "y", "yes", "on", "true" })
		if (stored == yes)
			return 1;
	for (const char* no : { "0", "n", "no", "off", "false" })
		if (stored == no)
			return 0;
	return default_value;
}

extern "C" int property_set(const char* key, const char* value)
{
	if (!key || !*key)
		return -1;
	std::lock_guard<std::mutex> lock(StoreMutex());
	if (!value) {
		Store().erase(key);
		return 0;
	}
	// A value of 92 characters or more is refused before the store is touched, so the key keeps
	// its earlier value.
	if (strlen(value) >= PROPERTY_VALUE_MAX)
		return -1;
	Store()[key] = value;
	return 0;
}
