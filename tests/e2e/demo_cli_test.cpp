// The demo program as a user runs it: a command-line error is one line,
// -h lists the accepted sizes, an output that cannot be written leaves
// nothing half-written behind and is not counted as written, and what is
// planted at an output's name or given as input is never written through
// or waited on. Runs the
// built rp_demo (RP_DEMO_PATH) in a scratch folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "report/TraceReader.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of its own for each test, removed afterwards.
class DemoCliTest : public testing::Test
{
protected:
	void SetUp() override
	{
		std::string pattern = (fs::temp_directory_path() / "rp_demo_cli_XXXXXX").string();
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		mDir = pattern;
	}
	void TearDown() override
	{
		std::error_code ec;
		fs::remove_all(mDir, ec);
	}

	struct Outcome {
		int status = -1;
		std::string out, err;
	};

	// Runs `command` through the shell with stdout and stderr captured.
	Outcome Shell(const std::string& command)
	{
		const fs::path out = mDir / "stdout", err = mDir / "stderr";
		int raw = std::system(
			(command + " >'" + out.string() + "' 2>'" + err.string() + "'").c_str());
		Outcome outcome;
		outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
		outcome.out = ReadFile(out);
		outcome.err = ReadFile(err);
		return outcome;
	}

	Outcome Demo(const std::string& arguments)
	{
		return Shell(std::string("'") + RP_DEMO_PATH + "' " + arguments);
	}

	fs::path mDir;
};

// Whether an output file is complete: raw planes have the size that the
// geometry in their name ("<what>_<w>x<h>.<kind>") gives, a JPEG its start
// and end markers.
bool CheckComplete(const fs::path& file, std::string* why)
{
	static const std::regex kName(R"(.*_(\d+)x(\d+)\.(\w+))");
	std::smatch m;
	std::string name = file.filename().string();
	if (!std::regex_match(name, m, kName)) {
		*why = name + ": not an output name";
		return false;
	}
	const size_t w = std::stoul(m[1]), h = std::stoul(m[2]);
	const std::string kind = m[3];
	const std::string bytes = ReadFile(file);
	if (kind == "jpg") {
		bool whole = bytes.size() > 4 && bytes.compare(0, 2, "\xff\xd8") == 0 &&
			     bytes.compare(bytes.size() - 2, 2, "\xff\xd9") == 0;
		*why = name + ": a JPEG without its start or end marker";
		return whole;
	}
	size_t expected = kind == "nv21" || kind == "nv12" ? w * h * 3 / 2
			  : kind == "raw10"                ? (w + 3) / 4 * 5 * h
			  : kind == "raw16le"              ? w * h * 2
							   : 0;
	*why = name + ": " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(expected);
	return expected != 0 && bytes.size() == expected;
}

size_t Occurrences(const std::string& text, const std::string& what)
{
	size_t count = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		count++;
	return count;
}

struct Summary {
	int steps = -1, ok = -1, failed = -1, skipped = -1;
	size_t files = 0;
};

Summary ParseSummary(const std::string& out)
{
	static const std::regex kLine(
		R"((\d+) steps: (\d+) ok, (\d+) failed, (\d+) skipped; .* (\d+) files in )");
	std::smatch m;
	Summary s;
	if (std::regex_search(out, m, kLine)) {
		s.steps = std::stoi(m[1]);
		s.ok = std::stoi(m[2]);
		s.failed = std::stoi(m[3]);
		s.skipped = std::stoi(m[4]);
		s.files = std::stoul(m[5]);
	}
	return s;
}

// Every file left in `folder` is complete, and the summary counts exactly
// those. The report is not a step's file; when it is there, it is whole.
void ExpectOnlyCompleteFilesCounted(const fs::path& folder, const Summary& summary)
{
	size_t present = 0;
	for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
		if (entry.path().filename() == "report.html") {
			const std::string page = ReadFile(entry.path());
			EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
			EXPECT_NE(page.find("</html>\n"), std::string::npos) << "a cut report";
			continue;
		}
		std::string why;
		EXPECT_TRUE(entry.is_regular_file() && CheckComplete(entry.path(), &why)) << why;
		present++;
	}
	EXPECT_EQ(summary.files, present);
}

TEST_F(DemoCliTest, ACommandLineErrorIsOneLineThatPointsAtHelp)
{
	const char* const cases[] = {
		"--bogus",
		"-o",
		"--raw10",
		"--raw10 scene.raw10 1920",
		"--raw10 scene.raw10 1921 1080", // odd
		"--raw10 scene.raw10 1922 1080", // RAW10 width not a multiple of 4
		"--nv12 image.nv12 640 99999",   // too large
		"--nv12 image.nv12 640 abc",
		"--nv12 a.nv12 4 4 --raw10 b.raw10 4 4",
		"--trace",
		"--trace ''",
	};
	for (const char* arguments : cases) {
		SCOPED_TRACE(arguments);
		Outcome outcome = Demo(arguments);
		EXPECT_EQ(outcome.status, 2);
		EXPECT_EQ(outcome.out, "");
		EXPECT_TRUE(std::regex_match(outcome.err, std::regex("rp_demo: [^\n]+; see -h\n")))
			<< outcome.err;
	}
}

TEST_F(DemoCliTest, HelpListsTheAcceptedSizes)
{
	Outcome outcome = Demo("-h");
	EXPECT_EQ(outcome.status, 0);
	EXPECT_EQ(outcome.err, "");
	EXPECT_NE(outcome.out.find("W and H are even, from 2 to 16384"), std::string::npos)
		<< outcome.out;
	EXPECT_NE(outcome.out.find("a RAW10 frame's W is also a multiple of 4"), std::string::npos)
		<< outcome.out;
}

// Entries planted at one output's name before the run. The demo writes
// each output to a file of its own and then gives it the name: a link is
// replaced, not written through (its target stays as it was), a FIFO is
// replaced, not opened (the run would wait on it for ever); a folder there
// refuses the output, with one line naming it, and fails its step. The
// demo runs under a time limit, so a run that blocks fails the test.
TEST_F(DemoCliTest, EntriesPlantedAtAnOutputNameAreReplacedOrRefusedNeverWrittenThrough)
{
	enum class Planted { SymlinkToFile, SymlinkToFullDevice, HardLinkToFile, Fifo, Folder };
	struct Case {
		const char* name;
		Planted planted;
		bool written; // false: the step fails and the entry stays
	};
	const Case cases[] = {
		{ "a symbolic link to a file outside", Planted::SymlinkToFile, true },
		{ "a symbolic link to a full device", Planted::SymlinkToFullDevice, true },
		{ "a hard link to a file outside", Planted::HardLinkToFile, true },
		{ "a FIFO", Planted::Fifo, true },
		{ "a folder", Planted::Folder, false },
	};
	const std::string kVictimBytes = "not the demo's to write";
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		const fs::path out = mDir / "out", victim = mDir / "victim";
		std::error_code ec;
		fs::remove_all(out, ec);
		fs::create_directories(out);
		std::ofstream(victim, std::ios::binary) << kVictimBytes;
		const fs::path planted = out / "mlawb_1920x1080.nv21";
		switch (c.planted) {
		case Planted::SymlinkToFile:
			fs::create_symlink(victim, planted);
			break;
		case Planted::SymlinkToFullDevice:
			fs::create_symlink("/dev/full", planted);
			break;
		case Planted::HardLinkToFile:
			fs::create_hard_link(victim, planted);
			break;
		case Planted::Fifo:
			ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
			break;
		case Planted::Folder:
			fs::create_directories(planted / "inside");
			break;
		}

		Outcome outcome = Shell("timeout 30 '" + std::string(RP_DEMO_PATH) + "' -o '" +
					out.string() + "'");
		if (outcome.status == 124) {
			ADD_FAILURE() << "the run blocked on what was planted";
			continue;
		}
		EXPECT_TRUE(ReadFile(victim) == kVictimBytes) << "written through a link";
		Summary summary = ParseSummary(outcome.out);
		if (c.written) {
			EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
			EXPECT_EQ(outcome.err, "");
			EXPECT_EQ(summary.failed, 0) << outcome.out;
			ExpectOnlyCompleteFilesCounted(out, summary);
			continue;
		}
		EXPECT_EQ(outcome.status, 1) << outcome.out;
		EXPECT_EQ(outcome.err,
			  "rp_demo: cannot write '" + planted.string() + "': Is a directory\n");
		EXPECT_TRUE(std::regex_search(
			outcome.out, std::regex(R"(\] ML AWB [^\n]* FAILED [^\n]*Is a directory)")))
			<< outcome.out;
		EXPECT_EQ(summary.failed, 1) << outcome.out;
		EXPECT_EQ(summary.ok, summary.steps - 1) << outcome.out;
		EXPECT_TRUE(fs::exists(planted / "inside"));
		fs::remove_all(planted);
		ExpectOnlyCompleteFilesCounted(out, summary);
	}
}

// Writes that fail part way (here every file above the process's file size
// limit, which the demo then cannot finish: "File too large"): each gives
// one line naming the file, fails its step and leaves nothing of it, no
// temporary file either; what is left and counted is only complete files.
TEST_F(DemoCliTest, WritesThatFailLeaveNothingBehindAndFailTheirSteps)
{
	const fs::path out = mDir / "out";
	Outcome outcome = Shell("trap '' XFSZ; ulimit -f 1024; exec '" + std::string(RP_DEMO_PATH) +
				"' -o '" + out.string() + "'");
	EXPECT_EQ(outcome.status, 1) << outcome.out;
	Summary summary = ParseSummary(outcome.out);
	EXPECT_GE(summary.failed, 1) << outcome.out;
	EXPECT_GE(summary.ok, 1) << outcome.out;
	const std::regex kLine("rp_demo: writing '" + out.string() +
			       "/[a-z0-9_]+x[0-9]+\\.[a-z0-9]+' failed: File too large");
	std::istringstream lines(outcome.err);
	int failures = 0;
	for (std::string line; std::getline(lines, line); failures++)
		EXPECT_TRUE(std::regex_match(line, kLine)) << line;
	EXPECT_GE(failures, summary.failed);
	ExpectOnlyCompleteFilesCounted(out, summary);
}

// The input is opened once, without waiting, and refused on what was
// opened: a FIFO is refused at once, with one line, and no output folder is
// made.
TEST_F(DemoCliTest, AFifoAsInputIsRefusedAtOnce)
{
	const fs::path fifo = mDir / "input.nv12";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	const fs::path out = mDir / "out";
	Outcome outcome = Shell("timeout 30 '" + std::string(RP_DEMO_PATH) + "' --nv12 '" +
				fifo.string() + "' 64 64 -o '" + out.string() + "'");
	EXPECT_EQ(outcome.status, 1);
	EXPECT_EQ(outcome.err, "rp_demo: '" + fifo.string() + "' is not a regular file\n");
	EXPECT_EQ(outcome.out, "");
	EXPECT_FALSE(fs::exists(out));
}

// The whole output folder on a small file system that fills up during the
// run (a tmpfs in a mount namespace of the test's own; skipped where the
// system allows none): steps fail from there on, and what is left and
// counted is only complete files.
TEST_F(DemoCliTest, AFullDiskLeavesOnlyCompleteFilesCounted)
{
	if (Shell("unshare -rm true").status != 0)
		GTEST_SKIP() << "no mount namespace for an unprivileged tmpfs here";
	const fs::path mount = mDir / "mnt", copy = mDir / "copy";
	fs::create_directories(mount);
	// The tmpfs lives as long as the namespace: the results are copied out.
	const std::string script =
		"mount -t tmpfs -o size=6m rp_demo_full \"$0\" || exit 9; "
		"\"$1\" -o \"$0/out\"; status=$?; cp -r \"$0/out\" \"$2\"; exit $status";
	Outcome outcome = Shell("unshare -rm sh -c '" + script + "' '" + mount.string() + "' '" +
				RP_DEMO_PATH + "' '" + copy.string() + "'");
	ASSERT_NE(outcome.status, 9) << "mounting the tmpfs failed: " << outcome.err;
	EXPECT_EQ(outcome.status, 1) << outcome.out;
	EXPECT_NE(outcome.out.find("No space left on device"), std::string::npos) << outcome.out;
	Summary summary = ParseSummary(outcome.out);
	EXPECT_GE(summary.failed, 1) << outcome.out;
	EXPECT_GE(summary.ok, 1) << outcome.out;
	ExpectOnlyCompleteFilesCounted(copy, summary);
}

// A run writes report.html beside its results: every step, the pictures
// embedded, the number of asynchronous requests, and the timeline of a
// trace that is gone afterwards (it was a temporary file in the folder).
TEST_F(DemoCliTest, ARunWritesItsReportAndLeavesNoTraceBehind)
{
	const fs::path out = mDir / "out";
	Outcome outcome = Demo("-o '" + out.string() + "'");
	ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
	EXPECT_NE(outcome.out.find("report: " + out.string() + "/report.html\n"), std::string::npos)
		<< outcome.out;
	const std::string page = ReadFile(out / "report.html");
	Summary summary = ParseSummary(outcome.out);
	EXPECT_EQ(Occurrences(page, "<tr class=\"step\">"), static_cast<size_t>(summary.steps));
	// Four kinds, IPE streaming with three frames.
	EXPECT_NE(page.find("<body data-async-requests=\"6\">"), std::string::npos);
	EXPECT_NE(page.find("<svg "), std::string::npos) << "no timeline";
	EXPECT_GE(Occurrences(page, "<img src=\"data:image/jpeg;base64,"), 12u);
	ExpectOnlyCompleteFilesCounted(out, summary);
}

// The temporary trace's name cannot be known beforehand: entries planted
// at the names a process id would give (here the demo's own, as a shell
// that execs it knows it) are never written through or read. A link at
// the name of the file the trace is written to first, and one at the trace
// itself pointing to a document of someone else's.
TEST_F(DemoCliTest, TheTemporaryTraceHasANameNobodyCanPlantAtBeforehand)
{
	const fs::path out = mDir / "out", victim = mDir / "victim.txt", forged = mDir / "forged.json";
	fs::create_directories(out);
	std::ofstream(victim) << "not for the trace";
	std::ofstream(forged) << R"({"traceEvents": [{"ph": "B", "name": "forged", "ts": 0, "tid": 1},
		{"ph": "E", "ts": 5, "tid": 1}]})";
	const std::string name = "'" + out.string() + "'/.rp_demo_trace_$$.json";
	Outcome outcome = Shell("ln -s '" + victim.string() + "' " + name + ".partial && ln -s '" +
				forged.string() + "' " + name + " && exec '" + RP_DEMO_PATH +
				"' -o '" + out.string() + "'");
	ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
	EXPECT_TRUE(ReadFile(victim) == "not for the trace")
		<< "the link's target was written through";
	const std::string page = ReadFile(out / "report.html");
	EXPECT_EQ(page.find("forged"), std::string::npos);
	EXPECT_NE(page.find("<svg "), std::string::npos) << "no timeline";
	// The run's own temporary is gone; the planted entries are left as
	// they were.
	size_t planted = 0;
	for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
		const std::string file = entry.path().filename().string();
		if (file.rfind(".rp_demo_trace_", 0) != 0)
			continue;
		EXPECT_TRUE(entry.is_symlink()) << file;
		planted++;
	}
	EXPECT_EQ(planted, 2u);
}

// --trace FILE and RP_TRACE_FILE keep the trace, a trace-event document
// with the run's events; the report names where it is.
TEST_F(DemoCliTest, TheTraceIsKeptWhereTheUserAsks)
{
	const fs::path byOption = mDir / "option-trace.json",
		       byEnvironment = mDir / "env-trace.json";
	const struct {
		std::string command;
		fs::path trace;
	} cases[] = {
		{ std::string("'") + RP_DEMO_PATH + "' --trace '" + byOption.string() + "'", byOption },
		{ "RP_TRACE_FILE='" + byEnvironment.string() + "' '" + RP_DEMO_PATH + "'",
		  byEnvironment },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.command);
		const fs::path out = mDir / ("out-" + c.trace.stem().string());
		Outcome outcome = Shell(c.command + " -o '" + out.string() + "'");
		ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
		EXPECT_NE(outcome.out.find(", trace: " + c.trace.string() + "\n"), std::string::npos)
			<< outcome.out;
		demo::Trace trace = demo::TraceReader::ReadFile(c.trace.string());
		ASSERT_TRUE(trace.readable) << trace.problem;
		EXPECT_EQ(trace.slices.size(), 6u);
		EXPECT_NE(ReadFile(out / "report.html").find("kept in " + c.trace.string()),
			  std::string::npos);
		ExpectOnlyCompleteFilesCounted(out, ParseSummary(outcome.out));
	}
}

// A trace that cannot be written fails the run with the reason; the report
// is still written and says why it has no timeline.
TEST_F(DemoCliTest, ATraceThatCannotBeWrittenFailsTheRunButNotTheReport)
{
	const fs::path out = mDir / "out", trace = mDir / "no-such-folder" / "trace.json";
	Outcome outcome = Demo("-o '" + out.string() + "' --trace '" + trace.string() + "'");
	EXPECT_EQ(outcome.status, 1);
	EXPECT_EQ(outcome.err, "rp_demo: the trace could not be written to '" + trace.string() + "'\n");
	const std::string page = ReadFile(out / "report.html");
	EXPECT_NE(page.find("No timeline: the trace could not be written to"), std::string::npos);
	EXPECT_EQ(ParseSummary(outcome.out).failed, 0);
}

} // namespace
