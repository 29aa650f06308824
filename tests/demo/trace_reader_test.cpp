// The trace reader: spans matched and nested per thread whatever order the
// file holds them in, asynchronous slices matched by category, id and name,
// counters as series, and a trace that cannot be read named as such.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "TraceFixture.h"
#include "report/TraceReader.h"

namespace {

using demo::Trace;
using demo::TraceReader;

const demo::TraceSpan* FindSpan(const Trace& trace, const std::string& name)
{
	for (const demo::TraceSpan& span : trace.spans)
		if (span.name == name)
			return &span;
	return nullptr;
}

TEST(TraceReaderTest, SpansNestPerThreadInTimeOrder)
{
	Trace trace = TraceReader::Parse(demo_test::kTwoThreadTrace);
	ASSERT_TRUE(trace.readable) << trace.problem;
	EXPECT_TRUE(trace.notes.empty());
	EXPECT_DOUBLE_EQ(trace.begin, 1000);
	EXPECT_DOUBLE_EQ(trace.end, 1900);

	ASSERT_EQ(trace.threads.size(), 2u);
	// First seen in time: the caller's thread.
	EXPECT_EQ(trace.threads[0].tid, 10);
	EXPECT_EQ(trace.threads[0].name, "rp_demo");
	EXPECT_EQ(trace.threads[1].tid, 11);
	EXPECT_EQ(trace.threads[1].name, "rp-engine-0");

	const struct {
		const char* name;
		int64_t tid;
		double start, end;
		int depth;
	} expected[] = {
		{ "RawUnpackClient::Process", 10, 1000, 1300, 0 },
		{ "engine process", 10, 1100, 1200, 1 },
		{ "completion RawUnpack", 11, 1400, 1700, 0 },
		{ "caller's completion", 11, 1450, 1600, 1 },
	};
	ASSERT_EQ(trace.spans.size(), std::size(expected));
	for (const auto& e : expected) {
		const demo::TraceSpan* span = FindSpan(trace, e.name);
		ASSERT_NE(span, nullptr) << e.name;
		EXPECT_EQ(span->tid, e.tid) << e.name;
		EXPECT_DOUBLE_EQ(span->start, e.start) << e.name;
		EXPECT_DOUBLE_EQ(span->end, e.end) << e.name;
		EXPECT_EQ(span->depth, e.depth) << e.name;
		EXPECT_FALSE(span->open) << e.name;
	}
}

TEST(TraceReaderTest, SlicesMatchByCategoryAndIdAcrossThreads)
{
	Trace trace = TraceReader::Parse(demo_test::kTwoThreadTrace);
	ASSERT_EQ(trace.slices.size(), 2u);
	EXPECT_EQ(trace.slices[0].name, "RawUnpack frame 7");
	EXPECT_EQ(trace.slices[0].id, "0x7");
	EXPECT_DOUBLE_EQ(trace.slices[0].start, 1150);
	EXPECT_DOUBLE_EQ(trace.slices[0].end, 1710);
	EXPECT_EQ(trace.slices[1].id, "8"); // a numeric id
	EXPECT_DOUBLE_EQ(trace.slices[1].end, 1900);

	ASSERT_EQ(trace.counters.size(), 1u);
	EXPECT_EQ(trace.counters[0].name, "RawUnpack in flight");
	const std::vector<std::pair<double, double>> samples = {
		{ 1150, 1 }, { 1310, 2 }, { 1710, 1 }, { 1900, 0 }
	};
	EXPECT_EQ(trace.counters[0].samples, samples);
}

TEST(TraceReaderTest, SlicesOfOneIdAreToldApartByNameAndCategory)
{
	// Two kinds with the same frame number in flight at once, ending in
	// the other order; the same id in another category; an end without a
	// name, which ends the latest open slice of its category and id.
	Trace trace = TraceReader::Parse(R"({"traceEvents": [
		{"ph": "b", "name": "IFE frame 1", "cat": "camera", "id": "1", "ts": 0, "tid": 1},
		{"ph": "b", "name": "IPEStreaming frame 1", "cat": "camera", "id": "1", "ts": 1, "tid": 1},
		{"ph": "b", "name": "other", "cat": "x", "id": "1", "ts": 2, "tid": 1},
		{"ph": "e", "name": "IFE frame 1", "cat": "camera", "id": "1", "ts": 3, "tid": 2},
		{"ph": "e", "cat": "x", "id": "1", "ts": 4, "tid": 1},
		{"ph": "e", "name": "IPEStreaming frame 1", "cat": "camera", "id": "1", "ts": 5, "tid": 2}]})");
	ASSERT_EQ(trace.slices.size(), 3u);
	EXPECT_DOUBLE_EQ(trace.slices[0].end, 3);
	EXPECT_DOUBLE_EQ(trace.slices[1].end, 5);
	EXPECT_DOUBLE_EQ(trace.slices[2].end, 4);
	EXPECT_TRUE(trace.notes.empty());
}

TEST(TraceReaderTest, DefectsAreNotedAndTheRestIsKept)
{
	// An "E" with no "B", a span and a slice never ended, an event without
	// a time, a recorder that dropped events.
	Trace trace = TraceReader::Parse(R"({"traceEvents": [
		{"ph": "E", "ts": 5, "tid": 1},
		{"ph": "B", "name": "open span", "ts": 10, "tid": 1},
		{"ph": "b", "name": "open slice", "cat": "c", "id": 3, "ts": 20, "tid": 1},
		{"ph": "e", "cat": "c", "id": 4, "ts": 25, "tid": 1},
		{"ph": "e", "name": "other name", "cat": "c", "id": 3, "ts": 30, "tid": 1},
		{"ph": "B", "name": "no time", "tid": 1},
		{"ph": "i", "name": "trace buffer full", "ts": 40, "s": "g", "tid": 2}],
		"otherData": {"eventLimit": 8, "droppedEvents": 12}})");
	ASSERT_TRUE(trace.readable);
	ASSERT_EQ(trace.spans.size(), 1u);
	EXPECT_TRUE(trace.spans[0].open);
	EXPECT_DOUBLE_EQ(trace.spans[0].end, 40); // the trace's end
	ASSERT_EQ(trace.slices.size(), 1u);
	EXPECT_TRUE(trace.slices[0].open);
	const std::vector<std::string> notes = {
		"2 spans or slices had not ended when the trace was written",
		"3 ends without their beginning were left out",
		"1 events without a phase or a time were left out",
		"the recorder dropped 12 events (its buffer was full)",
	};
	EXPECT_EQ(trace.notes, notes);
}

TEST(TraceReaderTest, NumbersThatCannotBeDrawnAreLeftOutAndNamed)
{
	// Each event is valid JSON with a number the timeline cannot use; the
	// one good span stays. Threads 1e19 and 2e19 would both become one
	// lane through an unchecked cast.
	const struct {
		const char* event;
		const char* note;
	} cases[] = {
		{ R"({"ph": "B", "name": "x", "ts": -1e308, "tid": 1})",
		  "1 events with a time out of range (negative, or beyond 2^53 us) were left out "
		  "(the first: ts -1e+308)" },
		{ R"({"ph": "B", "name": "x", "ts": 1e308, "tid": 1})",
		  "1 events with a time out of range (negative, or beyond 2^53 us) were left out "
		  "(the first: ts 1e+308)" },
		{ R"({"ph": "B", "name": "x", "ts": -5, "tid": 1})", "(the first: ts -5)" },
		{ R"({"ph": "C", "name": "c", "ts": 9007199254740993e3, "args": {"value": 1}})",
		  "(the first: ts 9.007199254740993e+18)" },
		{ R"({"ph": "B", "name": "x", "ts": 3, "tid": 1e19})",
		  "1 events whose thread id is not a whole 64-bit number were left out (the first: "
		  "tid "
		  "1e+19)" },
		{ R"({"ph": "B", "name": "x", "ts": 3, "tid": -9223372036854777856})",
		  "(the first: tid -9.223372036854778e+18)" },
		{ R"({"ph": "B", "name": "x", "ts": 3, "tid": 9223372036854775807})",
		  "(the first: tid 9.223372036854776e+18)" }, // 2^63 once a double
		{ R"({"ph": "B", "name": "x", "ts": 3, "tid": 1.5})", "(the first: tid 1.5)" },
		{ R"({"ph": "X", "name": "x", "ts": 30, "dur": -20, "tid": 1})",
		  "1 complete events with a negative or out-of-range duration were left out (the "
		  "first: dur -20)" },
		{ R"({"ph": "X", "name": "x", "ts": 30, "dur": 1e300, "tid": 1})",
		  "(the first: dur 1e+300)" },
		{ R"({"ph": "C", "name": "c", "ts": 15, "args": {"value": -1e300}})",
		  "1 counter values beyond 2^53 either way were left out (the first: c -1e+300)" },
	};
	for (const auto& c : cases) {
		Trace trace = TraceReader::Parse(std::string(R"({"traceEvents": [
			{"ph": "B", "name": "good", "ts": 10, "tid": 2}, {"ph": "E", "ts": 20, "tid": 2},
			)") + c.event + "]}");
		ASSERT_TRUE(trace.readable) << c.event;
		ASSERT_EQ(trace.notes.size(), 1u) << c.event;
		EXPECT_NE(trace.notes[0].find(c.note), std::string::npos) << trace.notes[0];
		ASSERT_EQ(trace.spans.size(), 1u) << c.event;
		EXPECT_EQ(trace.spans[0].name, "good");
		EXPECT_DOUBLE_EQ(trace.begin, 10) << c.event;
		EXPECT_DOUBLE_EQ(trace.end, 20) << c.event;
		EXPECT_TRUE(trace.counters.empty()) << c.event;
	}

	// Two threads beyond int64 are no lane at all, let alone one shared;
	// counts and ids beyond int64 are named as they are.
	Trace trace = TraceReader::Parse(R"({"traceEvents": [
		{"ph": "B", "name": "a", "ts": 1, "tid": 1e19}, {"ph": "B", "name": "b", "ts": 2, "tid": 2e19},
		{"ph": "B", "name": "c", "ts": 3, "tid": -9223372036854775808}, {"ph": "E", "ts": 4, "tid": -9223372036854775808},
		{"ph": "b", "name": "s", "cat": "c", "id": 1e300, "ts": 5}, {"ph": "e", "cat": "c", "id": 1e300, "ts": 6}],
		"otherData": {"droppedEvents": 1e300}})");
	ASSERT_TRUE(trace.readable);
	ASSERT_EQ(trace.threads.size(), 1u); // the lowest int64 is a thread id like any
	EXPECT_EQ(trace.threads[0].tid, INT64_MIN);
	ASSERT_EQ(trace.slices.size(), 1u);
	EXPECT_EQ(trace.slices[0].id, "1e+300");
	EXPECT_FALSE(trace.slices[0].open);
	const std::vector<std::string> notes = {
		"2 events whose thread id is not a whole 64-bit number were left out (the first: "
		"tid "
		"1e+19)",
		"the recorder's count of dropped events is no count: 1e+300",
	};
	EXPECT_EQ(trace.notes, notes);
}

// The writer may name each "E" after its span or not, or write complete
// "X" events with a duration: the same run reads as the same spans.
TEST(TraceReaderTest, EndsWithOrWithoutNamesAndCompleteEventsReadAlike)
{
	const char* const forms[] = {
		R"({"traceEvents": [
		{"ph": "B", "name": "outer", "ts": 0, "tid": 1}, {"ph": "B", "name": "inner", "ts": 0, "tid": 1},
		{"ph": "E", "ts": 4, "tid": 1}, {"ph": "B", "name": "flash", "ts": 4, "tid": 1},
		{"ph": "E", "ts": 4, "tid": 1}, {"ph": "B", "name": "late", "ts": 6, "tid": 1},
		{"ph": "E", "ts": 10, "tid": 1}, {"ph": "E", "ts": 10, "tid": 1},
		{"ph": "B", "name": "next", "ts": 10, "tid": 1}, {"ph": "E", "ts": 12, "tid": 1}]})",
		R"({"traceEvents": [
		{"ph": "B", "name": "outer", "ts": 0, "tid": 1}, {"ph": "B", "name": "inner", "ts": 0, "tid": 1},
		{"ph": "E", "name": "inner", "ts": 4, "tid": 1}, {"ph": "B", "name": "flash", "ts": 4, "tid": 1},
		{"ph": "E", "name": "flash", "ts": 4, "tid": 1}, {"ph": "B", "name": "late", "ts": 6, "tid": 1},
		{"ph": "E", "name": "late", "ts": 10, "tid": 1}, {"ph": "E", "name": "outer", "ts": 10, "tid": 1},
		{"ph": "B", "name": "next", "ts": 10, "tid": 1}, {"ph": "E", "name": "next", "ts": 12, "tid": 1}]})",
		// Complete events as a writer emits them: each when it ends, so
		// inner ones first.
		R"({"traceEvents": [
		{"ph": "X", "name": "inner", "ts": 0, "dur": 4, "tid": 1},
		{"ph": "X", "name": "flash", "ts": 4, "dur": 0, "tid": 1},
		{"ph": "X", "name": "late", "ts": 6, "dur": 4, "tid": 1},
		{"ph": "X", "name": "outer", "ts": 0, "dur": 10, "tid": 1},
		{"ph": "X", "name": "next", "ts": 10, "dur": 2, "tid": 1}]})",
	};
	const struct {
		const char* name;
		double start, end;
		int depth;
	} expected[] = {
		{ "outer", 0, 10, 0 }, { "inner", 0, 4, 1 },  { "flash", 4, 4, 1 },
		{ "late", 6, 10, 1 },  { "next", 10, 12, 0 },
	};
	for (const char* form : forms) {
		Trace trace = TraceReader::Parse(form);
		ASSERT_TRUE(trace.readable) << form;
		EXPECT_TRUE(trace.notes.empty()) << form;
		EXPECT_DOUBLE_EQ(trace.end, 12) << form;
		ASSERT_EQ(trace.spans.size(), std::size(expected)) << form;
		for (const auto& e : expected) {
			const demo::TraceSpan* span = FindSpan(trace, e.name);
			ASSERT_NE(span, nullptr) << e.name;
			EXPECT_DOUBLE_EQ(span->start, e.start) << e.name << " in " << form;
			EXPECT_DOUBLE_EQ(span->end, e.end) << e.name << " in " << form;
			EXPECT_EQ(span->depth, e.depth) << e.name << " in " << form;
			EXPECT_FALSE(span->open);
		}
	}
}

struct PlantedCase {
	std::string path;
	const char* problem; // nullptr: read
};

// True when each case reads as it should; what went wrong goes to stderr.
bool ReadsAsExpected(const std::vector<PlantedCase>& cases)
{
	bool right = true;
	for (const PlantedCase& c : cases) {
		Trace trace = TraceReader::ReadFile(c.path);
		const bool read = trace.readable && trace.spans.size() == 4;
		const bool named = c.problem && !trace.readable &&
				   trace.problem.find(c.problem) != std::string::npos &&
				   trace.problem.find(c.path) != std::string::npos;
		if (c.problem ? !named : !read) {
			std::fprintf(stderr, "%s: %s\n", c.path.c_str(), trace.problem.c_str());
			right = false;
		}
	}
	return right;
}

// What is at the trace's name when the report reads it back may have been
// put there by someone else: a link to a file of theirs, a FIFO that would
// block the reader, a file of another user's. Only this user's regular
// file is read, and nothing blocks. Read in a child that an alarm ends, so
// that a reader that waits fails the test instead of hanging it.
TEST(TraceReaderTest, OnlyThisUsersRegularFileIsReadAndNothingWaits)
{
	const std::string dir = testing::TempDir() + "/rp_trace_planted_" + std::to_string(getpid());
	std::filesystem::remove_all(dir);
	std::filesystem::create_directories(dir);
	const std::string real = dir + "/real.json", link = dir + "/link.json",
			  fifo = dir + "/fifo.json";
	std::ofstream(real) << demo_test::kTwoThreadTrace;
	std::filesystem::create_symlink(real, link);
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	std::vector<PlantedCase> cases = {
		{ real, nullptr },
		{ link, "is a symbolic link; it is not followed" },
		{ fifo, "is not a regular file" },
		{ dir, "is not a regular file" },
	};
	// Another user's file can be made only by root.
	const std::string theirs = dir + "/theirs.json";
	std::ofstream(theirs) << demo_test::kTwoThreadTrace;
	if (geteuid() == 0 && chown(theirs.c_str(), 65534, 65534) == 0)
		cases.push_back({ theirs, "belongs to another user" });

	EXPECT_EXIT(
		{
			alarm(20);
			std::_Exit(ReadsAsExpected(cases) ? 0 : 1);
		},
		testing::ExitedWithCode(0), "");
	std::filesystem::remove_all(dir);
}

TEST(TraceReaderTest, TheBareArrayFormIsATraceToo)
{
	Trace trace = TraceReader::Parse(R"([{"ph": "B", "name": "x", "ts": 1, "tid": 3},
		{"ph": "E", "ts": 2.5, "tid": 3}])");
	ASSERT_TRUE(trace.readable);
	ASSERT_EQ(trace.spans.size(), 1u);
	EXPECT_DOUBLE_EQ(trace.spans[0].end, 2.5);
}

TEST(TraceReaderTest, AnUnreadableTraceSaysWhy)
{
	const std::string dir = testing::TempDir();
	const std::string empty = dir + "/rp_trace_empty.json";
	std::ofstream(empty).close();
	const std::string truncated = dir + "/rp_trace_truncated.json";
	std::ofstream(truncated) << std::string(demo_test::kTwoThreadTrace).substr(0, 300);

	const struct {
		Trace trace;
		const char* problem;
	} cases[] = {
		{ TraceReader::ReadFile(dir + "/rp_trace_missing.json"), "no trace file at" },
		{ TraceReader::ReadFile(empty), "is empty" },
		{ TraceReader::ReadFile(truncated), "the trace is not valid JSON: " },
		{ TraceReader::Parse(R"({"events": []})"), "no \"traceEvents\" list" },
		{ TraceReader::Parse(R"({"traceEvents": {}})"), "no \"traceEvents\" list" },
	};
	for (const auto& c : cases) {
		EXPECT_FALSE(c.trace.readable) << c.problem;
		EXPECT_NE(c.trace.problem.find(c.problem), std::string::npos) << c.trace.problem;
		EXPECT_TRUE(c.trace.spans.empty());
	}
	std::remove(empty.c_str());
	std::remove(truncated.c_str());
}

} // namespace
