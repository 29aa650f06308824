// The platform's trace entries (cutils/trace.h) for host builds, and the
// host-only control of HostTrace.h. Only the camera category is recorded;
// while no trace is being recorded the enabled check reads one word.
#include <cutils/trace.h>

#include <cstdlib>

#include "TraceRecorder.h"
#include "hostplatform/HostTrace.h"

namespace {

using hosttrace::Phase;
using hosttrace::TraceRecorder;

// What atrace_get_enabled_tags answers: 0 until a trace starts.
std::atomic<uint64_t> gEnabledTags{ 0 };

// Only by the process that started the trace: a forked child that exits
// would otherwise replace its parent's file with its own copy.
void WriteAtExit()
{
	if (TraceRecorder::Instance().StartedHere())
		TraceRecorder::Instance().FlushAtExit();
}

// RP_TRACE_FILE names the trace to record from the start of the process.
__attribute__((constructor)) void StartFromEnvironment()
{
	// Before main: no other thread can change the environment yet.
	const char* path = getenv("RP_TRACE_FILE"); // NOLINT(concurrency-mt-unsafe)
	if (path && *path)
		hostplatform::StartTrace(path);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) atomic_bool atrace_is_ready{ false };
__attribute__((visibility("default"))) uint64_t atrace_enabled_tags = ATRACE_TAG_NOT_READY;
__attribute__((visibility("default"))) int atrace_marker_fd = -1;

__attribute__((visibility("default"))) void atrace_setup()
{
}

__attribute__((visibility("default"))) void atrace_update_tags()
{
}

__attribute__((visibility("default"))) void atrace_set_debuggable(bool)
{
}

__attribute__((visibility("default"))) void atrace_set_tracing_enabled(bool)
{
}

__attribute__((visibility("default"))) void atrace_init()
{
}

__attribute__((visibility("default"))) uint64_t atrace_get_enabled_tags()
{
	return gEnabledTags.load(std::memory_order_relaxed);
}

__attribute__((visibility("default"))) void atrace_begin_body(const char* name)
{
	TraceRecorder::Instance().Record(Phase::Begin, name, 0);
}

__attribute__((visibility("default"))) void atrace_end_body()
{
	TraceRecorder::Instance().Record(Phase::End, "", 0);
}

__attribute__((visibility("default"))) void atrace_async_begin_body(const char* name, int32_t cookie)
{
	TraceRecorder::Instance().Record(Phase::AsyncBegin, name, cookie);
}

__attribute__((visibility("default"))) void atrace_async_end_body(const char* name, int32_t cookie)
{
	TraceRecorder::Instance().Record(Phase::AsyncEnd, name, cookie);
}

__attribute__((visibility("default"))) void atrace_int_body(const char* name, int32_t value)
{
	TraceRecorder::Instance().Record(Phase::Counter, name, value);
}

__attribute__((visibility("default"))) void atrace_int64_body(const char* name, int64_t value)
{
	TraceRecorder::Instance().Record(Phase::Counter, name, value);
}

} // extern "C"

namespace hostplatform {

bool StartTrace(const std::string& path)
{
	if (!TraceRecorder::Instance().Start(path))
		return false;
	gEnabledTags.store(ATRACE_TAG_CAMERA, std::memory_order_relaxed);
	std::atexit(WriteAtExit);
	return true;
}

bool FlushTrace()
{
	return TraceRecorder::Instance().Flush();
}

std::string TraceFilePath()
{
	return TraceRecorder::Instance().Path();
}

std::string TraceWriteError()
{
	return TraceRecorder::Instance().WriteError();
}

} // namespace hostplatform
