#include "TraceRecording.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
	mPath = keepPath;
	if (mTemporary) {
		if (!ReserveTemporary(outputDir))
			return;
		if (mPath.size() >= sizeof(gTemporaryTrace)) {
			std::remove(mPath.c_str());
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

// A name of the demo's own in the output folder: random, and made as a new
// file (mkstemps opens with O_CREAT | O_EXCL), so that nobody can guess it
// beforehand or have put anything there. The trace is written beside it
// and renamed over it.
bool TraceRecording::ReserveTemporary(const std::string& outputDir)
{
	const std::string pattern = outputDir + "/.rp_demo_trace_XXXXXX.json";
	std::vector<char> name(pattern.begin(), pattern.end());
	name.push_back('\0');
	const int fd = mkstemps(name.data(), 5); // the suffix ".json" stays
	if (fd < 0) {
		mProblem = "cannot make a temporary trace in '" + outputDir +
			   "': " + std::strerror(errno);
		return false;
	}
	close(fd);
	mPath = name.data();
	return true;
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
