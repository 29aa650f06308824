// Reads a Chrome trace-event JSON file (what the host trace stand-in
// writes) into what the report's timeline draws: each thread's spans with
// their nesting depth, the asynchronous slices, the counters. A file that
// cannot be read gives an empty trace that says why.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace demo {

class JsonValue;

struct TraceThread {
	int64_t tid = 0;
	std::string name; // empty when the trace names it not
};

// A "B"/"E" pair on one thread; times in microseconds of the trace clock.
struct TraceSpan {
	int64_t tid = 0;
	std::string name;
	double start = 0;
	double end = 0;
	int depth = 0;     // 0 for an outermost span
	bool open = false; // no "E" came: it ends at the trace's end
};

// A "b"/"e" pair: one category, id and name.
struct TraceSlice {
	std::string name;
	std::string category;
	std::string id;
	double start = 0;
	double end = 0;
	bool open = false;
};

// A "C" event's series, one per name and argument.
struct TraceCounter {
	std::string name;
	std::vector<std::pair<double, double>> samples; // (time, value), in time order
};

struct Trace {
	bool readable = false;
	std::string problem;              // why there is nothing to draw, when not readable
	std::vector<TraceThread> threads; // every thread with a span or a name, first seen first
	std::vector<TraceSpan> spans;
	std::vector<TraceSlice> slices;
	std::vector<TraceCounter> counters;
	double begin = 0; // earliest and latest event time
	double end = 0;
	// Defects that leave the rest drawable: an "E" without its "B", events
	// the recorder dropped.
	std::vector<std::string> notes;
};

class TraceReader
{
public:
	static Trace ReadFile(const std::string& path);
	static Trace Parse(const std::string& text);

private:
	explicit TraceReader(Trace* trace) : mTrace(*trace) {}

	struct Event;
	void Read(const JsonValue& events);
	void AddEvent(const Event& event);
	void Begin(const Event& event);
	void End(const Event& event);
	void AsyncBegin(const Event& event);
	void AsyncEnd(const Event& event);
	void Count(const Event& event, const JsonValue* args);
	void NameThread(int64_t tid, const std::string& name);
	void CloseOpenEvents();
	size_t ThreadIndex(int64_t tid);

	Trace& mTrace;
	std::vector<std::vector<size_t>> mOpenSpans; // per thread index: spans not ended, innermost last
	std::vector<size_t> mOpenSlices;             // slices not ended, latest last
	size_t mUnmatchedEnds = 0;
};

} // namespace demo
