// Where the host trace stand-in writes its file, in a folder that others
// can write into too: a new temporary of the process's own beside the
// trace, renamed over it. A link or a FIFO, at the name a temporary used
// to have or at the trace's own name, is never written through nor waited
// on; two processes tracing to one path never meet in one temporary; a
// write that fails says why once and leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <cutils/trace.h>

#include "ChildProcess.h"
#include "TraceFile.h"
#include "hostplatform/HostTrace.h"

namespace {

namespace fs = std::filesystem;
using tracetest::InChild;
using tracetest::TraceFile;

// Long enough for a write that blocks (a FIFO with no reader) to show.
constexpr unsigned kChildSeconds = 20;
// A child with real work, under an emulator too; within the test's time.
constexpr unsigned kSlowChildSeconds = 240;

std::string ReadAll(const std::string& path)
{
	std::ifstream file(path);
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
}

void WriteAll(const std::string& path, const std::string& text)
{
	std::ofstream(path) << text;
}

void RecordSpan(const char* name)
{
	atrace_begin(ATRACE_TAG_CAMERA, name);
	atrace_end(ATRACE_TAG_CAMERA);
}

// A folder of the case's own, and what is in it.
class TraceFolder : public testing::Test
{
protected:
	void SetUp() override
	{
		std::string pattern = std::string(RP_TRACE_TEST_DIR) + "/folder-XXXXXX";
		ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
		mFolder = pattern;
		mTrace = mFolder + "/trace.json";
	}
	void TearDown() override
	{
		std::error_code ignored;
		fs::remove_all(mFolder, ignored);
		fs::remove(mStderr, ignored);
	}

	// The names in the folder, sorted.
	std::vector<std::string> Entries() const
	{
		std::vector<std::string> names;
		for (const auto& entry : fs::directory_iterator(mFolder))
			names.push_back(entry.path().filename().string());
		std::sort(names.begin(), names.end());
		return names;
	}

	// What the child wrote on its standard error.
	std::string StderrPath()
	{
		mStderr = mFolder + ".stderr";
		return mStderr;
	}

	std::string mFolder;
	std::string mTrace;
	std::string mStderr;
};

// Something another user put in the folder before the trace was written.
struct Planted {
	const char* what;
	bool fifo;        // else a link to a file of the victim's
	bool atTemporary; // at "<trace>.partial", else at the trace's own name
};

class PlantedEntry : public TraceFolder, public testing::WithParamInterface<Planted>
{
};

TEST_P(PlantedEntry, IsReplacedOrLeftAloneNeverWrittenThrough)
{
	const Planted& planted = GetParam();
	const std::string victim = mFolder + "/victim.txt";
	WriteAll(victim, "the victim's own\n");
	const std::string name = planted.atTemporary ? "trace.json.partial" : "trace.json";
	const std::string at = mFolder + "/" + name;
	if (planted.fifo)
		ASSERT_EQ(mkfifo(at.c_str(), 0666), 0);
	else
		ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0);

	EXPECT_TRUE(InChild(
		[&] {
			if (!hostplatform::StartTrace(mTrace))
				return false;
			RecordSpan("flushed");
			return hostplatform::FlushTrace();
		},
		kChildSeconds))
		<< "the flush and the exit's write finish, and succeed";

	EXPECT_EQ(ReadAll(victim), "the victim's own\n");
	struct stat trace {
	};
	ASSERT_EQ(lstat(mTrace.c_str(), &trace), 0);
	EXPECT_TRUE(S_ISREG(trace.st_mode)) << "the trace is a file of its own";
	TraceFile read(mTrace);
	ASSERT_EQ(read.Error(), "");
	EXPECT_EQ(read.SpansNamed("flushed").size(), 1u);
	std::vector<std::string> expected = { "trace.json", "victim.txt" };
	if (planted.atTemporary)
		expected.insert(expected.begin() + 1, name); // not ours to remove
	EXPECT_EQ(Entries(), expected) << "no temporary is left behind";
}

INSTANTIATE_TEST_SUITE_P(HostTraceFile, PlantedEntry,
			 testing::Values(Planted{ "LinkAtTheOldTemporaryName", false, true },
					 Planted{ "FifoAtTheOldTemporaryName", true, true },
					 Planted{ "LinkAtTheTracesName", false, false },
					 Planted{ "FifoAtTheTracesName", true, false }),
			 [](const testing::TestParamInfo<Planted>& info) {
				 return std::string(info.param.what);
			 });

// Two processes that trace to one path each write whole documents: every
// flush succeeds and what the path holds afterwards always parses.
TEST_F(TraceFolder, TwoProcessesTracingToOnePathNeverShareATemporary)
{
	constexpr int kFlushes = 40;
	auto trace = [&] {
		if (!hostplatform::StartTrace(mTrace))
			return false;
		// A document that takes a while to write: the two writes overlap.
		for (int i = 0; i < 2000; i++)
			RecordSpan("a span that makes the document longer");
		for (int flush = 0; flush < kFlushes; flush++) {
			RecordSpan("flush");
			if (!hostplatform::FlushTrace() || !TraceFile(mTrace).Error().empty())
				return false;
		}
		return true;
	};
	std::fflush(nullptr);
	pid_t other = fork();
	if (other == 0)
		_exit(InChild(trace, kSlowChildSeconds) ? 0 : 1);
	const bool mine = InChild(trace, kSlowChildSeconds);
	int status = 0;
	ASSERT_EQ(waitpid(other, &status, 0), other);
	EXPECT_TRUE(mine);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

	TraceFile read(mTrace);
	ASSERT_EQ(read.Error(), "");
	EXPECT_EQ(read.SpansNamed("flush").size(), static_cast<size_t>(kFlushes));
	EXPECT_EQ(Entries(), std::vector<std::string>{ "trace.json" });
}

// A folder at the trace's name: the rename cannot replace it.
TEST_F(TraceFolder, AWriteThatFailsSaysWhyOnceAndLeavesNothingBehind)
{
	ASSERT_EQ(mkdir(mTrace.c_str(), 0755), 0);
	const std::string why = "cannot replace '" + mTrace + "': Is a directory";

	// Only the exit's write: it says so itself.
	EXPECT_TRUE(InChild(
		[&] {
			if (!hostplatform::StartTrace(mTrace))
				return false;
			RecordSpan("lost");
			return true;
		},
		kChildSeconds, StderrPath()));
	EXPECT_EQ(ReadAll(mStderr), "host trace: " + why + "\n");
	EXPECT_EQ(Entries(), std::vector<std::string>{ "trace.json" });

	// The program's own flush learns why; the exit's write, failing the
	// same way, does not say it again.
	EXPECT_TRUE(InChild(
		[&] {
			if (!hostplatform::StartTrace(mTrace))
				return false;
			RecordSpan("lost");
			return !hostplatform::FlushTrace() && hostplatform::TraceWriteError() == why;
		},
		kChildSeconds, StderrPath()));
	EXPECT_EQ(ReadAll(mStderr), "");
	EXPECT_EQ(Entries(), std::vector<std::string>{ "trace.json" });
	EXPECT_TRUE(fs::is_empty(mTrace)) << "the folder in the way is left as it was";
}

// A write cut short (a full disk, here a file size limit): the trace keeps
// the last whole document, and nothing else stays.
TEST_F(TraceFolder, AWriteCutShortKeepsTheLastWholeDocument)
{
	EXPECT_TRUE(InChild(
		[&] {
			if (!hostplatform::StartTrace(mTrace))
				return false;
			RecordSpan("written");
			if (!hostplatform::FlushTrace())
				return false;
			for (int i = 0; i < 1000; i++)
				RecordSpan("more than the limit lets through");
			std::signal(SIGXFSZ, SIG_IGN);
			const rlimit limit{ 4096, 4096 };
			return setrlimit(RLIMIT_FSIZE, &limit) == 0 && !hostplatform::FlushTrace() &&
			       hostplatform::TraceWriteError() ==
				       "cannot write '" + mTrace + "': File too large";
		},
		kChildSeconds, StderrPath()));
	EXPECT_EQ(ReadAll(mStderr), "") << "the exit's write met the failure the program knows of";
	TraceFile read(mTrace);
	ASSERT_EQ(read.Error(), "");
	EXPECT_EQ(read.Spans().size(), 1u);
	EXPECT_EQ(Entries(), std::vector<std::string>{ "trace.json" });
}

} // namespace
