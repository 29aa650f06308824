// Linked as a caller is, against the library (which brings the host
// platform): prints the log level the process started with, then logs one
// line at each of info, warn and error through the log library's own
// stderr logger. The tests run it with RP_LOG_LEVEL set and look at what
// shows.
#include <android/log.h>

#include <cstdio>

#include "resourcepool/ResourcePool.h"

int main()
{
	// A call into the library, so that the link keeps it.
	std::printf("pool %s\n", GetResourcePool() ? "found" : "missing");
	std::printf("minimum priority %d\n", __android_log_get_minimum_priority());
	std::fflush(stdout);
	__android_log_print(ANDROID_LOG_INFO, "probe", "an info line");
	__android_log_print(ANDROID_LOG_WARN, "probe", "a warning line");
	__android_log_print(ANDROID_LOG_ERROR, "probe", "an error line");
	return 0;
}
