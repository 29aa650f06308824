// Run by ctest with RP_TRACE_FILE and RP_TRACE_MAX_EVENTS=40 set: the
// stand-in starts the trace as the process starts, and a process that
// exits writes it (here a child, which goes on recording into the trace it
// inherited), with the events past the limit dropped and counted. Exits 0
// when all holds, else prints what did not.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <cutils/trace.h>

#include "TraceFile.h"
#include "hostplatform/HostTrace.h"

namespace {

int gFailures = 0;

void Check(bool holds, const char* what)
{
	if (!holds) {
		std::printf("FAILED: %s\n", what);
		gFailures++;
	}
}

} // namespace

int main()
{
	const char* path = std::getenv("RP_TRACE_FILE");
	if (!path) {
		std::printf("FAILED: RP_TRACE_FILE is not set\n");
		return 1;
	}
	std::remove(path);
	Check(hostplatform::TraceFilePath() == path, "the trace starts with the process");
	Check(!hostplatform::StartTrace(std::string(path) + ".other"), "a second start is refused");

	std::fflush(nullptr);
	pid_t child = fork();
	if (child == 0) {
		for (int i = 0; i < 30; i++) {
			atrace_begin(ATRACE_TAG_CAMERA, "from the environment");
			atrace_end(ATRACE_TAG_CAMERA);
		}
		std::exit(0);
	}
	int status = 0;
	Check(child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
		      WEXITSTATUS(status) == 0,
	      "the child exits normally");

	tracetest::TraceFile trace(path);
	Check(trace.Error().empty(), "the exit wrote a trace that parses");
	Check(trace.EventLimit() == 40, "the limit is RP_TRACE_MAX_EVENTS");
	Check(trace.Spans().size() == 20, "40 events kept: 20 spans");
	Check(trace.DroppedEvents() == 20, "20 events dropped");
	std::remove(path);
	if (gFailures == 0)
		std::printf("trace from the environment: as expected\n");
	return gFailures == 0 ? 0 : 1;
}
