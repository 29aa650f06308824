// Host stand-in of the platform's trace API (cutils/trace.h): records the
// camera category's events and writes them as a trace-event JSON document
// that trace viewers open. Recording starts when the process starts with
// RP_TRACE_FILE naming a file, or with StartTrace; the file is written when
// the process that started the trace exits (a forked child does not write
// it then) and on every FlushTrace.
//
// A trace holds at most kTraceEventLimit events (RP_TRACE_MAX_EVENTS, read
// when recording starts, sets a smaller or larger limit); later events are
// dropped and the file says how many.
#pragma once

#include <cstddef>
#include <string>

namespace hostplatform {

// Events a trace keeps unless RP_TRACE_MAX_EVENTS says otherwise: 80 bytes
// each, 20 MiB of buffer taken when recording starts (its pages as events
// fill them).
constexpr size_t kTraceEventLimit = 262144;

// Starts recording into `path` (as RP_TRACE_FILE does at start). False when
// the path is empty or a trace is already being recorded (then the existing
// one goes on).
bool StartTrace(const std::string& path);

// Writes every event recorded so far to the trace file as one complete JSON
// document (replacing the file). False when tracing is off or the file
// cannot be written.
bool FlushTrace();

// The file the trace is written to; empty when tracing is off.
std::string TraceFilePath();

} // namespace hostplatform
