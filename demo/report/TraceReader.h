// Reads a Chrome trace-event JSON file (what the host trace stand-in
// writes) into what the report's timeline draws: each thread's spans with
// their nesting depth, the asynchronous slices, the counters. A file that
// cannot be read gives an empty trace that says why; events whose numbers
// cannot be drawn (a time out of range, a thread that is no whole number)
// are left out with a note. Linear in the events, but for one sort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace demo {

class JsonValue;

struct TraceThread {
	int64_t tid = 0;
	std::string name; // empty when the trace names it not
};

// Times are microseconds of the trace clock, from 0 to kLatestTraceTime.
constexpr double kLatestTraceTime = 9007199254740992.0; // 2^53 us, 285 years

// A "B"/"E" pair (the "E" with its span's name or without) or an "X" event
// with its duration, on one thread.
struct TraceSpan {
	int64_t tid = 0;
	std::string name;
	double start = 0;
	double end = 0;
	int depth = 0;     // 0 for an outermost span
	bool open = false; // no "E" came: it ends at the trace's end
	size_t thread = 0; // index in Trace::threads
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
	// the recorder dropped, numbers out of range.
	std::vector<std::string> notes;
};

class TraceReader
{
public:
	// The file is opened once and checked on what was opened: a symbolic
	// link is not followed, a FIFO or a device not read (nor waited on),
	// a file of another user's not taken.
	static Trace ReadFile(const std::string& path);
	static Trace Parse(const std::string& text);

private:
	explicit TraceReader(Trace* trace) : mTrace(*trace) {}

	struct Event;
	// Events or values the timeline cannot draw, for one reason: how
	// many, and the first one's number, so that the note shows it.
	struct LeftOut {
		const char* what = "";
		size_t count = 0;
		std::string first;
	};
	bool TakeEvent(const JsonValue& item, Event* event);
	void Read(const JsonValue& events);
	void AddEvent(const Event& event);
	void Begin(const Event& event);
	void End(const Event& event);
	void Complete(const Event& event);
	void AsyncBegin(const Event& event);
	void AsyncEnd(const Event& event);
	void Count(const Event& event, const JsonValue* args);
	void NameThread(int64_t tid, const std::string& name);
	void CloseOpenEvents();
	void StackSpans();
	void NoteLeftOut();
	size_t ThreadIndex(int64_t tid);
	size_t AddSpan(const Event& event, double end);

	Trace& mTrace;
	std::unordered_map<int64_t, size_t> mThreadIndex;
	std::vector<std::vector<size_t>> mOpenSpans; // per thread index: "B"s not ended, innermost last
	// Per span: the file position of the "E" or "X" that closed it.
	static constexpr size_t kNotClosed = SIZE_MAX;
	std::vector<size_t> mSpanClosing;
	// Slices not ended, latest last, by category and id and by category,
	// id and name; a slice that ended through the other stays in one
	// until it comes to the top.
	std::unordered_map<std::string, std::vector<size_t>> mOpenById;
	std::unordered_map<std::string, std::vector<size_t>> mOpenByName;
	std::vector<bool> mSliceEnded;
	std::unordered_map<std::string, size_t> mCounterIndex;
	size_t mUnmatchedEnds = 0;
	std::vector<LeftOut> mLeftOut;
};

} // namespace demo
