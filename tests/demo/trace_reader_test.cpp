// The trace reader: spans matched and nested per thread whatever order the
// file holds them in, asynchronous slices matched by category, id and name,
// counters as series, and a trace that cannot be read named as such.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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
