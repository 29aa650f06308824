#include "TraceReader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "Json.h"

namespace demo {

struct TraceReader::Event {
	std::string phase;
	std::string name;
	std::string category;
	std::string id;
	double ts = 0;
	int64_t tid = 0;
	const JsonValue* args = nullptr;
	size_t order = 0; // place in the file: equal times keep it
};

namespace {

std::string StringMember(const JsonValue& object, const char* key)
{
	const JsonValue* member = object.Find(key);
	return member && member->IsString() ? member->string() : std::string();
}

// Ids are numbers or strings ("0x1f") in the format; both name the slice.
std::string IdOf(const JsonValue& object)
{
	const JsonValue* id = object.Find("id");
	if (!id)
		return std::string();
	if (id->IsString())
		return id->string();
	if (id->IsNumber())
		return std::to_string(static_cast<long long>(id->number()));
	return std::string();
}

Trace Unreadable(const std::string& why)
{
	Trace trace;
	trace.problem = why;
	return trace;
}

} // namespace

Trace TraceReader::ReadFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return Unreadable("no trace file at '" + path + "'");
	std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	if (in.bad())
		return Unreadable("cannot read the trace file '" + path + "'");
	if (text.empty())
		return Unreadable("the trace file '" + path + "' is empty");
	return Parse(text);
}

Trace TraceReader::Parse(const std::string& text)
{
	JsonValue document;
	std::string error;
	if (!JsonValue::Parse(text, &document, &error))
		return Unreadable("the trace is not valid JSON: " + error);
	// The format allows the bare array as well as the object around it.
	const JsonValue* events = document.IsArray() ? &document : document.Find("traceEvents");
	if (!events || !events->IsArray())
		return Unreadable("the trace has no \"traceEvents\" list");
	Trace trace;
	TraceReader reader(&trace);
	reader.Read(*events);
	// The host recorder counts what a full buffer dropped here.
	const JsonValue* other = document.Find("otherData");
	if (const JsonValue* dropped = other ? other->Find("droppedEvents") : nullptr)
		if (dropped->IsNumber() && dropped->number() > 0)
			trace.notes.push_back("the recorder dropped " +
					      std::to_string(static_cast<long long>(dropped->number())) +
					      " events (its buffer was full)");
	trace.readable = true;
	return trace;
}

void TraceReader::Read(const JsonValue& events)
{
	std::vector<Event> ordered;
	size_t skipped = 0;
	for (const JsonValue& item : events.items()) {
		const JsonValue* ts = item.Find("ts");
		const JsonValue* tid = item.Find("tid");
		Event event;
		event.phase = StringMember(item, "ph");
		// Metadata carries no time; everything else needs one.
		if (event.phase.empty() || (event.phase != "M" && (!ts || !ts->IsNumber()))) {
			skipped++;
			continue;
		}
		event.name = StringMember(item, "name");
		event.category = StringMember(item, "cat");
		event.id = IdOf(item);
		event.ts = ts && ts->IsNumber() ? ts->number() : 0;
		event.tid = tid && tid->IsNumber() ? static_cast<int64_t>(tid->number()) : 0;
		event.args = item.Find("args");
		event.order = ordered.size();
		ordered.push_back(std::move(event));
	}
	// Recorders write per-thread buffers one after another; spans nest in
	// time order. Names (metadata, timeless) come last, so that threads
	// stay in the order they first ran something.
	std::stable_sort(ordered.begin(), ordered.end(), [](const Event& a, const Event& b) {
		const bool aNames = a.phase == "M", bNames = b.phase == "M";
		return aNames != bNames ? bNames : a.ts < b.ts;
	});
	bool first = true;
	for (const Event& event : ordered) {
		if (event.phase != "M") {
			mTrace.begin = first ? event.ts : std::min(mTrace.begin, event.ts);
			mTrace.end = first ? event.ts : std::max(mTrace.end, event.ts);
			first = false;
		}
		AddEvent(event);
	}
	CloseOpenEvents();
	if (skipped > 0)
		mTrace.notes.push_back(std::to_string(skipped) +
				       " events without a phase or a time were left out");
}

void TraceReader::AddEvent(const Event& event)
{
	if (event.phase == "B")
		Begin(event);
	else if (event.phase == "E")
		End(event);
	else if (event.phase == "b")
		AsyncBegin(event);
	else if (event.phase == "e")
		AsyncEnd(event);
	else if (event.phase == "C")
		Count(event, event.args);
	else if (event.phase == "M" && event.name == "thread_name" && event.args)
		NameThread(event.tid, StringMember(*event.args, "name"));
}

void TraceReader::Begin(const Event& event)
{
	size_t thread = ThreadIndex(event.tid);
	TraceSpan span;
	span.tid = event.tid;
	span.name = event.name;
	span.start = event.ts;
	span.end = event.ts;
	span.depth = static_cast<int>(mOpenSpans[thread].size());
	mOpenSpans[thread].push_back(mTrace.spans.size());
	mTrace.spans.push_back(std::move(span));
}

void TraceReader::End(const Event& event)
{
	std::vector<size_t>& open = mOpenSpans[ThreadIndex(event.tid)];
	if (open.empty()) {
		mUnmatchedEnds++;
		return;
	}
	mTrace.spans[open.back()].end = event.ts;
	open.pop_back();
}

void TraceReader::AsyncBegin(const Event& event)
{
	TraceSlice slice;
	slice.name = event.name;
	slice.category = event.category;
	slice.id = event.id;
	slice.start = event.ts;
	slice.end = event.ts;
	mOpenSlices.push_back(mTrace.slices.size());
	mTrace.slices.push_back(std::move(slice));
}

void TraceReader::AsyncEnd(const Event& event)
{
	// The platform's trace API ends a slice by name and cookie: two kinds
	// may use one cookie at once. An end without a name (which the format
	// allows) matches by category and id alone. The latest open slice
	// matches: a nested one ends before its parent.
	auto match = std::find_if(mOpenSlices.rbegin(), mOpenSlices.rend(), [&](size_t index) {
		const TraceSlice& open = mTrace.slices[index];
		return open.category == event.category && open.id == event.id &&
		       (event.name.empty() || open.name == event.name);
	});
	if (match == mOpenSlices.rend()) {
		mUnmatchedEnds++;
		return;
	}
	mTrace.slices[*match].end = event.ts;
	mOpenSlices.erase(std::next(match).base());
}

void TraceReader::Count(const Event& event, const JsonValue* args)
{
	if (!args || !args->IsObject())
		return;
	// One series per argument, named as trace viewers name them.
	const std::vector<JsonValue>& values = args->items();
	for (size_t i = 0; i < values.size(); i++) {
		if (!values[i].IsNumber())
			continue;
		std::string series = event.name;
		if (values.size() > 1)
			series += " " + args->KeyAt(i);
		auto counter = std::find_if(mTrace.counters.begin(), mTrace.counters.end(),
					    [&](const TraceCounter& c) { return c.name == series; });
		if (counter == mTrace.counters.end()) {
			mTrace.counters.push_back({ series, {} });
			counter = std::prev(mTrace.counters.end());
		}
		counter->samples.emplace_back(event.ts, values[i].number());
	}
}

void TraceReader::NameThread(int64_t tid, const std::string& name)
{
	mTrace.threads[ThreadIndex(tid)].name = name;
}

void TraceReader::CloseOpenEvents()
{
	size_t open = 0;
	for (std::vector<size_t>& spans : mOpenSpans) {
		for (size_t index : spans) {
			mTrace.spans[index].end = mTrace.end;
			mTrace.spans[index].open = true;
			open++;
		}
		spans.clear();
	}
	for (size_t index : mOpenSlices) {
		mTrace.slices[index].end = mTrace.end;
		mTrace.slices[index].open = true;
		open++;
	}
	mOpenSlices.clear();
	if (open > 0)
		mTrace.notes.push_back(std::to_string(open) +
				       " spans or slices had not ended when the trace was written");
	if (mUnmatchedEnds > 0)
		mTrace.notes.push_back(std::to_string(mUnmatchedEnds) +
				       " ends without their beginning were left out");
}

size_t TraceReader::ThreadIndex(int64_t tid)
{
	for (size_t i = 0; i < mTrace.threads.size(); i++)
		if (mTrace.threads[i].tid == tid)
			return i;
	mTrace.threads.push_back({ tid, std::string() });
	mOpenSpans.emplace_back();
	return mTrace.threads.size() - 1;
}

} // namespace demo
