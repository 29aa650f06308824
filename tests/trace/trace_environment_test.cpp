// The trace that RP_TRACE_FILE starts with the process, as ctest runs it
// twice (see CMakeLists.txt): "record", with RP_TRACE_FILE and
// RP_TRACE_MAX_EVENTS=40 set, records 30 spans and exits, which writes the
// trace; a forked child that exits first must not write it. "check FILE"
// then reads what the exit wrote: 40 events kept, 20 dropped and counted.
// Exits 0 when all holds, else prints what did not.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void Record(const char* path)
{
	std::remove(path);
	Check(hostplatform::TraceFilePath() == path, "the trace starts with the process");
	Check(!hostplatform::StartTrace(std::string(path) + ".other"), "a second start is refused");
	std::fflush(nullptr);
	pid_t child = fork();
	if (child == 0) {
		atrace_begin(ATRACE_TAG_CAMERA, "in the child");
		atrace_end(ATRACE_TAG_CAMERA);
		std::exit(0);
	}
	int status = 0;
	Check(child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status),
	      "the child exits normally");
	Check(access(path, F_OK) != 0, "a forked child's exit does not write the trace");
	for (int i = 0; i < 30; i++) {
		atrace_begin(ATRACE_TAG_CAMERA, "from the environment");
		atrace_end(ATRACE_TAG_CAMERA);
	}
}

void CheckFile(const char* path)
{
	tracetest::TraceFile trace(path);
	Check(trace.Error().empty(), "the exit wrote a trace that parses");
	Check(trace.EventLimit() == 40, "the limit is RP_TRACE_MAX_EVENTS");
	Check(trace.Spans().size() == 20, "40 events kept: 20 spans");
	Check(trace.SpansNamed("in the child").empty(), "nothing of the child");
	Check(trace.DroppedEvents() == 20, "20 events dropped");
	std::remove(path);
}

} // namespace

int main(int argc, char** argv)
{
	const char* path = std::getenv("RP_TRACE_FILE"); // NOLINT(concurrency-mt-unsafe)
	if (argc == 2 && std::strcmp(argv[1], "record") == 0 && path)
		Record(path);
	else if (argc == 3 && std::strcmp(argv[1], "check") == 0)
		CheckFile(argv[2]);
	else
		Check(false, "usage: record (with RP_TRACE_FILE set) | check FILE");
	if (gFailures == 0)
		std::printf("trace from the environment: as expected\n");
	return gFailures == 0 ? 0 : 1;
}
