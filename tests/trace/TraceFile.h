// A trace-event JSON file read back as a viewer reads it: the events, the
// threads' names, and the spans each thread's begins and ends make, with
// the checks every trace of the library must pass.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tracetest {

struct TraceEvent {
	char phase = 0;
	std::string name;
	std::string id;
	int tid = 0;
	double ts = 0;     // microseconds
	int64_t value = 0; // a counter's args.value
};

// One begin with its end on one thread.
struct Span {
	std::string name;
	int tid = 0;
	double begin = 0;
	double end = 0;
	int index = 0;   // in Spans()
	int parent = -1; // index into Spans(), -1 at the top of the thread
};

// One asynchronous slice: a begin and its end with the same name and id.
struct Slice {
	std::string name;
	std::string id;
	double begin = 0;
	double end = 0;
};

class TraceFile
{
public:
	// Reads and parses `path` (UTF-8 JSON, or Error() says why not).
	explicit TraceFile(const std::string& path);

	const std::string& Error() const { return mError; }
	const std::vector<TraceEvent>& Events() const { return mEvents; }
	const std::map<int, std::string>& ThreadNames() const { return mThreadNames; }
	const std::string& ProcessName() const { return mProcessName; }
	int64_t DroppedEvents() const { return mDropped; }
	int64_t EventLimit() const { return mLimit; }

	// The trace limited to events at or after `fromUs` (earlier events of
	// the same process left out, as if the trace had started there).
	void KeepFrom(double fromUs);

	// Every check that holds for any complete trace, as failure messages
	// (empty when all hold): spans nest on each thread, each end after its
	// begin and named as its begin; every asynchronous begin has exactly one end and no end lacks
	// its begin; counters never fall below 0 and end at 0.
	std::vector<std::string> Problems() const;

	const std::vector<Span>& Spans() const { return mSpans; }
	std::vector<Span> SpansNamed(const std::string& name) const;
	std::vector<Slice> Slices() const;
	std::vector<Slice> SlicesNamed(const std::string& name) const;
	// The values a counter took, in order.
	std::vector<int64_t> CounterValues(const std::string& name) const;

	// Whether `inner` lies inside `outer`, on its thread, at any depth.
	bool Encloses(const Span& outer, const Span& inner) const;

private:
	void Parse(const std::string& text);
	void BuildSpans();

	std::vector<TraceEvent> mEvents;
	std::vector<Span> mSpans;
	std::vector<std::string> mNestingProblems;
	std::map<int, std::string> mThreadNames;
	std::string mProcessName;
	int64_t mDropped = -1;
	int64_t mLimit = -1;
	std::string mError;
};

} // namespace tracetest
