// Host stand-in of the platform's trace API (cutils/trace.h): records the
// camera category's events and writes them as a trace-event JSON document
// that trace viewers open. Recording starts when the process starts with
// RP_TRACE_FILE naming a file, or with StartTrace; the file is written when
// the process that started the trace exits (a forked child does not write
// it then) and on every FlushTrace.
//
// The document is UTF-8 whatever bytes the names hold: a name longer than
// 55 bytes is cut between characters, bytes that are no UTF-8 (in an event's,
// a thread's or the program's name) read as U+FFFD, control characters are
// escaped. Every end event carries the name of the span it closes, so that
// viewers that pair begins and ends by name draw the same spans as those
// that pair them by nesting; an end whose begin came before the trace
// started is left out.
//
// The file is written as a new file of this process's own beside it (a
// hidden name with the pid and a random part, created only if nothing is
// there: never through a link or a FIFO), then renamed over it: whatever
// was at the path before (a file, a link, a FIFO) is replaced, not written
// through, and a reader sees the previous document or the whole new one.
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
// cannot be written (TraceWriteError says why; nothing is left behind). The
// write when the process exits says a failure on the standard error, in one
// line, unless it is the one the program's last FlushTrace already met.
bool FlushTrace();

// Why the last write of the trace failed, naming the file and the reason
// ("cannot replace '/out/trace.json': Is a directory"); empty when it
// succeeded or none was tried.
std::string TraceWriteError();

// The file the trace is written to; empty when tracing is off.
std::string TraceFilePath();

} // namespace hostplatform
