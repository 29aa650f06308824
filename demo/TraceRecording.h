// The run's trace, for the report's timeline: recorded through the host
// trace stand-in into the file the user asked for (--trace FILE, or
// RP_TRACE_FILE, which starts it with the process), else into a temporary
// file of a random name in the output folder that is gone when the demo
// exits. Read back through TraceReader::ReadFile: a link, a FIFO or another
// user's file at the name is refused, not followed or waited on.
#pragma once

#include <string>

#include "report/TraceReader.h"

namespace demo {

class TraceRecording
{
public:
	// Starts recording unless RP_TRACE_FILE already did: into `keepPath`
	// when it is not empty, else into a temporary file in `outputDir`.
	void Start(const std::string& keepPath, const std::string& outputDir);

	// Writes everything recorded so far and reads it back; a trace that
	// could not be written or read says why.
	Trace Finish();

	// Where the trace stays after the run; empty when it is temporary.
	std::string KeptAt() const { return mTemporary ? std::string() : mPath; }

private:
	bool ReserveTemporary(const std::string& outputDir);

	std::string mPath;
	bool mTemporary = false;
	std::string mProblem; // why recording did not start
};

} // namespace demo
