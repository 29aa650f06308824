// Loads the engine and the adaptation library through the process's
// adapter and exits; the adapter's exit-time lines go to stdout.
#include <android/log.h>

#include <cstdio>

#include "PostprocAdapter.h"

namespace {

void PrintLogger(const struct __android_logger_data* data, const char* message)
{
	if (data->priority == ANDROID_LOG_DEBUG)
		printf("%d %s %s\n", data->priority, data->tag, message);
	fflush(stdout);
}

} // namespace

int main()
{
	__android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
	__android_log_set_logger(PrintLogger);
	PostprocAdapter::GetInstance().HoldResourcePoolHandle("IPEClient", nullptr);
	return 0;
}
