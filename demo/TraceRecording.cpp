#include "TraceRecording.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "hostplatform/HostTrace.h"

namespace demo {
namespace {

// The temporary trace's path, for RemoveTemporaryTrace. A fixed buffer:
// it is read at exit, when no destructor may have run on it yet.
char gTemporaryTrace[4096];

// The stand-in writes its trace once more when the process exits (an
// atexit handler that StartTrace installs). This one is installed before
// StartTrace, so it runs after that last write and takes the file away.
void RemoveTemporaryTrace()
{
	if (gTemporaryTrace[0] != '\0')
		std::remove(gTemporaryTrace);
}

} // namespace

void TraceRecording::Start(const std::string& keepPath, const std::string& outputDir)
{
	const std::string running = hostplatform::TraceFilePath();
	if (!running.empty()) {
		mPath = running; // RP_TRACE_FILE: the user's file, kept
		return;
	}
	mTemporary = keepPath.empty();
	mPath = mTemporary ? outputDir + "/.rp_demo_trace_" + std::to_string(getpid()) + ".json"
			   : keepPath;
	if (mTemporary) {
		if (mPath.size() >= sizeof(gTemporaryTrace)) {
			mProblem = "the output folder's path is too long for a temporary trace";
			mPath.clear();
			return;
		}
		mPath.copy(gTemporaryTrace, mPath.size());
		gTemporaryTrace[mPath.size()] = '\0';
		std::atexit(RemoveTemporaryTrace);
	}
	if (!hostplatform::StartTrace(mPath))
		mProblem = "the trace did not start";
}

Trace TraceRecording::Finish()
{
	Trace trace;
	if (!mProblem.empty()) {
		trace.problem = mProblem;
		return trace;
	}
	if (!hostplatform::FlushTrace()) {
		trace.problem = "the trace could not be written to '" + mPath + "'";
		return trace;
	}
	return TraceReader::ReadFile(mPath);
}

} // namespace demo
