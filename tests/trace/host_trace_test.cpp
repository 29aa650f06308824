// The host trace stand-in on its own: when a trace starts, what it
// records of each kind of event and thread, the document a flush and the
// process's exit write, and the bounded buffer. Each case records in a
// child process of its own (a process records one trace), which exits
// normally so that the exit-time write runs; the parent reads the file.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <cutils/trace.h>

#include "ChildProcess.h"
#include "TraceFile.h"
#include "hostplatform/HostTrace.h"

namespace {

using tracetest::InChild;
using tracetest::TraceFile;

// The process id in the name keeps test processes that run side by side from sharing a file.
std::string TracePath(const std::string& name)
{
	return std::string(RP_TRACE_TEST_DIR) + "/" + name + "-" + std::to_string(getpid()) + ".json";
}

// The traces a case wrote, removed when it ends.
class HostTrace : public testing::Test
{
protected:
	// Call this in the parent, before InChild: the name takes the caller's process id, and
	// TearDown sees only the paths stored in the parent's mPaths. Removing a leftover file first
	// means that a file found later was written by this case.
	std::string Path(const std::string& name)
	{
		mPaths.push_back(TracePath(name));
		std::remove(mPaths.back().c_str());
		return mPaths.back();
	}
	void TearDown() override
	{
		for (const std::string& path : mPaths)
			std::remove(path.c_str());
	}

private:
	std::vector<std::string> mPaths;
};

void Begin(const char* name)
{
	atrace_begin(ATRACE_TAG_CAMERA, name);
}

void End()
{
	atrace_end(ATRACE_TAG_CAMERA);
}

// Phases are the one-letter event types of the document: 'B' begins a span, 'E' ends one and 'i'
// is an instant event.
size_t CountPhase(const TraceFile& trace, char phase)
{
	size_t count = 0;
	for (const auto& event : trace.Events())
		count += event.phase == phase;
	return count;
}

TEST_F(HostTrace, StartsOnceForAPathAndIsOffUntilThen)
{
	std::string path = Path("start");
	std::string other = Path("start-other");
	// The child gathers its checks into one returned bool, which is what the parent's expectation
	// sees.
	EXPECT_TRUE(InChild([&] {
		bool offAtFirst = atrace_get_enabled_tags() == 0 &&
				  hostplatform::TraceFilePath().empty() &&
				  !hostplatform::FlushTrace();
		Begin("not recorded");
		End();
		// The refused empty path must not use up the process's one start, so the next call still
		// has to succeed.
		bool emptyRefused = !hostplatform::StartTrace("");
		bool started = hostplatform::StartTrace(path);
		bool secondRefused = !hostplatform::StartTrace(other);
		bool on = (atrace_get_enabled_tags() & ATRACE_TAG_CAMERA) != 0 &&
			  hostplatform::TraceFilePath() == path;
		Begin("recorded");
		End();
		return offAtFirst && emptyRefused && started && secondRefused && on;
	}));
	TraceFile trace(path);
	ASSERT_EQ(trace.Error(), "");
	EXPECT_EQ(trace.SpansNamed("recorded").size(), 1u);
	EXPECT_TRUE(trace.SpansNamed("not recorded").empty());
	// The child never flushes after the start, so this file comes from the write at its exit.
	EXPECT_NE(access(path.c_str(), F_OK), -1);
	EXPECT_EQ(access(other.c_str(), F_OK), -1) << "the second start must not change the file";
	EXPECT_EQ(trace.DroppedEvents(), 0);
	EXPECT_EQ(trace.EventLimit(), static_cast<int64_t>(hostplatform::kTraceEventLimit));
}

TEST_F(HostTrace, RecordsEveryKindOfEventWithItsThreadAndName)
{
	std::string path = Path("kinds");
	EXPECT_TRUE(InChild([&] {
		if (!hostplatform::StartTrace(path))
			return false;
		Begin("outer");
		// The quotes, the backslash and the newline all need escaping in JSON; the parent looks
		// the span up by the same raw text.
		Begin("inner \"quoted\" back\\slash\nline");
		atrace_async_begin(ATRACE_TAG_CAMERA, "request 7", 3);
		atrace_int(ATRACE_TAG_CAMERA, "in flight", 1);
		// Closes the inner span only; "outer" stays open until the engine thread has been joined.
		End();
		std::thread engine([] {
			// The name has to be set before the thread's first event, as that is the one expected
			// below.
			pthread_setname_np(pthread_self(), "rp-engine-3");
			Begin("completion");
			// Renamed after its first event: the trace keeps the first name.
			pthread_setname_np(pthread_self(), "renamed");
			// Ends on another thread the slice begun on the main one; the name and the cookie 3
			// pair them.
			atrace_async_end(ATRACE_TAG_CAMERA, "request 7", 3);
			atrace_int(ATRACE_TAG_CAMERA, "in flight", 0);
			End();
		});
		// Joining here puts the counter's 0 after its 1 and keeps the whole thread inside "outer".
		engine.join();
		End();
		return true;
	}));
	TraceFile trace(path);
	ASSERT_EQ(trace.Error(), "");
	EXPECT_TRUE(trace.Problems().empty()) << testing::PrintToString(trace.Problems());

	auto outer = trace.SpansNamed("outer");
	auto inner = trace.SpansNamed("inner \"quoted\" back\\slash\nline");
	auto completion = trace.SpansNamed("completion");
	ASSERT_EQ(outer.size(), 1u);
	ASSERT_EQ(inner.size(), 1u);
	ASSERT_EQ(completion.size(), 1u);
	EXPECT_TRUE(trace.Encloses(outer[0], inner[0]));
	EXPECT_NE(completion[0].tid, outer[0].tid);
	EXPECT_EQ(trace.ThreadNames().at(completion[0].tid), "rp-engine-3");
	EXPECT_GT(outer[0].end, outer[0].begin);

	auto slices = trace.SlicesNamed("request 7");
	ASSERT_EQ(slices.size(), 1u);
	EXPECT_EQ(slices[0].id, "3");
	EXPECT_LE(slices[0].begin, completion[0].begin);
	EXPECT_EQ(trace.CounterValues("in flight"), (std::vector<int64_t>{ 1, 0 }));
}

TEST_F(HostTrace, FlushWritesEverythingSoFarAndReplacesTheFile)
{
	std::string path = Path("flush");
	EXPECT_TRUE(InChild([&] {
		if (!hostplatform::StartTrace(path))
			return false;
		Begin("first");
		End();
		// The counts 1 and then 2 show that a flush writes the whole trace again: writing only the
		// new events would give 1 both times.
		if (!hostplatform::FlushTrace() || TraceFile(path).Spans().size() != 1)
			return false;
		Begin("second");
		End();
		if (!hostplatform::FlushTrace() || TraceFile(path).Spans().size() != 2)
			return false;
		Begin("at exit");
		End();
		return true;
	}));
	TraceFile trace(path);
	ASSERT_EQ(trace.Error(), "");
	EXPECT_EQ(trace.Spans().size(), 3u) << "the exit writes what came after the last flush";
	EXPECT_EQ(access((path + ".partial").c_str(), F_OK), -1);
}

TEST_F(HostTrace, FlushIntoAFolderThatIsNotThereFailsAndSaysWhy)
{
	EXPECT_TRUE(InChild([] {
		// Starting succeeds although the folder is missing; the failure appears only at the flush.
		// The order of the operands matters, as the error must be empty before the flush and
		// filled after it.
		return hostplatform::StartTrace("/nonexistent-folder/trace.json") &&
		       hostplatform::TraceFilePath() == "/nonexistent-folder/trace.json" &&
		       hostplatform::TraceWriteError().empty() && !hostplatform::FlushTrace() &&
		       hostplatform::TraceWriteError() ==
			       "cannot create a temporary file to write "
			       "'/nonexistent-folder/trace.json': No such file or directory";
	}));
}

// A forked child records under its own thread id, and only an explicit
// flush of its own writes its copy of the trace.
TEST_F(HostTrace, AForkedChildRecordsAsItself)
{
	std::string path = Path("fork");
	EXPECT_TRUE(InChild([&] {
		if (!hostplatform::StartTrace(path))
			return false;
		Begin("before the fork");
		End();
		// Empties the stdio buffers, so that the forked copy holds no pending output that could be
		// printed twice.
		std::fflush(nullptr);
		pid_t grandchild = fork();
		if (grandchild == 0) {
			Begin("in the forked child");
			End();
			// _exit skips the exit handlers, so only this flush can write the child's trace, and
			// its result becomes the exit status.
			_exit(hostplatform::FlushTrace() ? 0 : 1);
		}
		int status = 0;
		if (waitpid(grandchild, &status, 0) != grandchild || !WIFEXITED(status) ||
		    WEXITSTATUS(status) != 0)
			return false;
		TraceFile copy(path);
		auto before = copy.SpansNamed("before the fork");
		auto forked = copy.SpansNamed("in the forked child");
		// On Linux a process's main thread has the process id as its thread id, which the forked
		// child's only thread follows too. The earlier span keeps the parent's id although the
		// child wrote it.
		return before.size() == 1 && forked.size() == 1 && before[0].tid == getpid() &&
		       forked[0].tid == grandchild;
	}));
	// The starting process has exited by now, and its write has replaced the forked child's file.
	TraceFile trace(path);
	ASSERT_EQ(trace.Error(), "");
	EXPECT_EQ(trace.SpansNamed("before the fork").size(), 1u);
	EXPECT_TRUE(trace.SpansNamed("in the forked child").empty())
		<< "the starting process's exit writes its own events";
}

TEST_F(HostTrace, AFullBufferDropsLaterEventsAndTheFileCountsThem)
{
	std::string path = Path("full");
	EXPECT_TRUE(InChild([&] {
		// Set before the start, and in the child, so the parent's environment keeps its own value.
		setenv("RP_TRACE_MAX_EVENTS", "100", 1);
		if (!hostplatform::StartTrace(path))
			return false;
		// 75 spans make 150 events: the first 100 fill the buffer as 50 whole spans, and the last
		// 50 are dropped. An even limit keeps the cut from splitting a span.
		for (int i = 0; i < 75; i++) {
			Begin("span");
			End();
		}
		return true;
	}));
	TraceFile trace(path);
	ASSERT_EQ(trace.Error(), "");
	EXPECT_EQ(trace.EventLimit(), 100);
	EXPECT_EQ(trace.DroppedEvents(), 50);
	EXPECT_EQ(CountPhase(trace, 'B') + CountPhase(trace, 'E'), 100u);
	EXPECT_EQ(trace.Spans().size(), 50u);
	// The notice comes on top of the limit: 100 span events and this one are in the file.
	ASSERT_EQ(CountPhase(trace, 'i'), 1u);
	for (const auto& event : trace.Events()) {
		if (event.phase == 'i') {
			EXPECT_EQ(event.name, "trace buffer full: 50 events dropped");
		}
	}
}

} // namespace
