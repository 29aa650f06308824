#include "TraceReader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileDescriptor.h"
#include "Json.h"

namespace demo {

struct TraceReader::Event {
	std::string phase;
	std::string name;
	std::string category;
	std::string id;
	double ts = 0;
	double duration = 0; // an "X" event's
	int64_t tid = 0;
	const JsonValue* args = nullptr;
	size_t order = 0; // place in the file: equal times keep it
};

namespace {

enum LeftOutReason : size_t {
	kNoPhaseOrTime,
	kTimeOutOfRange,
	kThreadNotWhole,
	kBadDuration,
	kCounterOutOfRange,
};

// 2^63: the first double beyond int64_t's range (its largest value, 2^63 - 1,
// is not a double and rounds up to this).
constexpr double kInt64Bound = 9223372036854775808.0;

std::string StringMember(const JsonValue& object, const char* key)
{
	const JsonValue* member = object.Find(key);
	return member && member->IsString() ? member->string() : std::string();
}

// A number as a note shows it, whatever its size: the fewest digits that
// read back as the same double.
std::string NumberText(double value)
{
	char text[32];
	for (int digits = 15; digits <= 17; digits++) {
		std::snprintf(text, sizeof(text), "%.*g", digits, value);
		if (std::strtod(text, nullptr) == value)
			break;
	}
	return text;
}

// True, with the value, when `value` is a whole number that int64_t holds:
// a cast of anything else is undefined.
bool WholeNumber(double value, int64_t* whole)
{
	if (!(value >= -kInt64Bound && value < kInt64Bound) || value != std::trunc(value))
		return false;
	*whole = static_cast<int64_t>(value);
	return true;
}

bool TimeInRange(double time)
{
	return time >= 0 && time <= kLatestTraceTime;
}

// Ids are numbers or strings ("0x1f") in the format; both name the slice.
std::string IdOf(const JsonValue& object)
{
	const JsonValue* id = object.Find("id");
	if (!id)
		return std::string();
	if (id->IsString())
		return id->string();
	int64_t whole = 0;
	if (id->IsNumber())
		return WholeNumber(id->number(), &whole) ? std::to_string(whole)
							 : NumberText(id->number());
	return std::string();
}

// A key of strings that no other strings make: each with its length.
std::string KeyOf(std::initializer_list<const std::string*> parts)
{
	std::string key;
	for (const std::string* part : parts)
		key += std::to_string(part->size()) + ":" + *part;
	return key;
}

Trace Unreadable(const std::string& why)
{
	Trace trace;
	trace.problem = why;
	return trace;
}

// The whole of an open file; false with errno when a read fails.
bool ReadAll(int fd, std::string* text)
{
	char chunk[65536];
	for (;;) {
		const ssize_t got = read(fd, chunk, sizeof(chunk));
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			return false;
		if (got == 0)
			return true;
		text->append(chunk, static_cast<size_t>(got));
	}
}

} // namespace

Trace TraceReader::ReadFile(const std::string& path)
{
	// O_NONBLOCK: a FIFO planted at the name opens at once instead of
	// waiting for a writer, and is then refused as no regular file.
	FileDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	if (!file.valid()) {
		if (errno == ENOENT)
			return Unreadable("no trace file at '" + path + "'");
		if (errno == ELOOP)
			return Unreadable("the trace file '" + path +
					  "' is a symbolic link; it is not followed");
		return Unreadable("cannot open the trace file '" + path + "': " + std::strerror(errno));
	}
	struct stat status {
	};
	if (fstat(file.get(), &status) != 0)
		return Unreadable("cannot read the trace file '" + path + "': " + std::strerror(errno));
	if (!S_ISREG(status.st_mode))
		return Unreadable("the trace file '" + path + "' is not a regular file");
	// The trace is this process's own file; one put in its place by
	// someone else is not what the run recorded.
	if (status.st_uid != geteuid())
		return Unreadable("the trace file '" + path + "' belongs to another user");
	// Reads of a regular file do not block; the flag is dropped all the same.
	fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
	std::string text;
	if (!ReadAll(file.get(), &text))
		return Unreadable("cannot read the trace file '" + path + "': " + std::strerror(errno));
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
	if (const JsonValue* dropped = other ? other->Find("droppedEvents") : nullptr) {
		int64_t count = 0;
		if (dropped->IsNumber() && WholeNumber(dropped->number(), &count) && count > 0)
			trace.notes.push_back("the recorder dropped " + std::to_string(count) +
					      " events (its buffer was full)");
		else if (dropped->IsNumber() && dropped->number() != 0)
			trace.notes.push_back(
				"the recorder's count of dropped events is no count: " +
				NumberText(dropped->number()));
	}
	trace.readable = true;
	return trace;
}

// False, with the reason counted, when `item` is no event the timeline can
// draw; metadata carries no time, everything else needs one.
bool TraceReader::TakeEvent(const JsonValue& item, Event* event)
{
	const auto leaveOut = [&](size_t reason, const char* member, double value) {
		LeftOut& leftOut = mLeftOut[reason];
		if (leftOut.count++ == 0)
			leftOut.first = std::string(member) + " " + NumberText(value);
		return false;
	};
	const JsonValue* ts = item.Find("ts");
	event->phase = StringMember(item, "ph");
	if (event->phase.empty() || (event->phase != "M" && (!ts || !ts->IsNumber()))) {
		mLeftOut[kNoPhaseOrTime].count++;
		return false;
	}
	event->ts = ts && ts->IsNumber() ? ts->number() : 0;
	if (!TimeInRange(event->ts))
		return leaveOut(kTimeOutOfRange, "ts", event->ts);
	const JsonValue* tid = item.Find("tid");
	if (tid && tid->IsNumber() && !WholeNumber(tid->number(), &event->tid))
		return leaveOut(kThreadNotWhole, "tid", tid->number());
	if (event->phase == "X") {
		const JsonValue* duration = item.Find("dur");
		event->duration = duration && duration->IsNumber() ? duration->number() : 0;
		if (!TimeInRange(event->duration) || !TimeInRange(event->ts + event->duration))
			return leaveOut(kBadDuration, "dur", event->duration);
	}
	event->name = StringMember(item, "name");
	event->category = StringMember(item, "cat");
	event->id = IdOf(item);
	event->args = item.Find("args");
	return true;
}

void TraceReader::Read(const JsonValue& events)
{
	// In the order of LeftOutReason.
	for (const char* what :
	     { "events without a phase or a time were left out",
	       "events with a time out of range (negative, or beyond 2^53 us) "
	       "were left out",
	       "events whose thread id is not a whole 64-bit number were left out",
	       "complete events with a negative or out-of-range duration were left out",
	       "counter values beyond 2^53 either way were left out" }) {
		mLeftOut.emplace_back();
		mLeftOut.back().what = what;
	}
	std::vector<Event> ordered;
	ordered.reserve(events.items().size());
	for (const JsonValue& item : events.items()) {
		Event event;
		if (!TakeEvent(item, &event))
			continue;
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
			const double last = event.ts + event.duration;
			mTrace.begin = first ? event.ts : std::min(mTrace.begin, event.ts);
			mTrace.end = first ? last : std::max(mTrace.end, last);
			first = false;
		}
		AddEvent(event);
	}
	CloseOpenEvents();
	StackSpans();
	NoteLeftOut();
}

void TraceReader::AddEvent(const Event& event)
{
	if (event.phase == "B")
		Begin(event);
	else if (event.phase == "E")
		End(event);
	else if (event.phase == "X")
		Complete(event);
	else if (event.phase == "b")
		AsyncBegin(event);
	else if (event.phase == "e")
		AsyncEnd(event);
	else if (event.phase == "C")
		Count(event, event.args);
	else if (event.phase == "M" && event.name == "thread_name" && event.args)
		NameThread(event.tid, StringMember(*event.args, "name"));
}

size_t TraceReader::AddSpan(const Event& event, double end)
{
	TraceSpan span;
	span.tid = event.tid;
	span.thread = ThreadIndex(event.tid);
	span.name = event.name;
	span.start = event.ts;
	span.end = end;
	mTrace.spans.push_back(std::move(span));
	mSpanClosing.push_back(kNotClosed);
	return mTrace.spans.size() - 1;
}

void TraceReader::Begin(const Event& event)
{
	const size_t span = AddSpan(event, event.ts);
	mOpenSpans[mTrace.spans[span].thread].push_back(span);
}

void TraceReader::End(const Event& event)
{
	// The innermost open span ends, whether the "E" names it or not (the
	// format lets it leave the name out).
	std::vector<size_t>& open = mOpenSpans[ThreadIndex(event.tid)];
	if (open.empty()) {
		mUnmatchedEnds++;
		return;
	}
	mTrace.spans[open.back()].end = event.ts;
	mSpanClosing[open.back()] = event.order;
	open.pop_back();
}

void TraceReader::Complete(const Event& event)
{
	// A writer emits a complete event when its span ends.
	mSpanClosing[AddSpan(event, event.ts + event.duration)] = event.order;
}

void TraceReader::AsyncBegin(const Event& event)
{
	TraceSlice slice;
	slice.name = event.name;
	slice.category = event.category;
	slice.id = event.id;
	slice.start = event.ts;
	slice.end = event.ts;
	const size_t index = mTrace.slices.size();
	mOpenById[KeyOf({ &event.category, &event.id })].push_back(index);
	mOpenByName[KeyOf({ &event.category, &event.id, &event.name })].push_back(index);
	mTrace.slices.push_back(std::move(slice));
	mSliceEnded.push_back(false);
}

void TraceReader::AsyncEnd(const Event& event)
{
	// The platform's trace API ends a slice by name and cookie: two kinds
	// may use one cookie at once. An end without a name (which the format
	// allows) matches by category and id alone. The latest open slice
	// matches: a nested one ends before its parent.
	auto& stacks = event.name.empty() ? mOpenById : mOpenByName;
	auto found =
		stacks.find(event.name.empty() ? KeyOf({ &event.category, &event.id })
					       : KeyOf({ &event.category, &event.id, &event.name }));
	if (found == stacks.end()) {
		mUnmatchedEnds++;
		return;
	}
	std::vector<size_t>& open = found->second;
	// Each slice leaves each stack once: linear however the ends come.
	while (!open.empty() && mSliceEnded[open.back()])
		open.pop_back();
	if (open.empty()) {
		mUnmatchedEnds++;
		return;
	}
	mTrace.slices[open.back()].end = event.ts;
	mSliceEnded[open.back()] = true;
	open.pop_back();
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
		const double value = values[i].number();
		if (std::fabs(value) > kLatestTraceTime) {
			LeftOut& leftOut = mLeftOut[kCounterOutOfRange];
			if (leftOut.count++ == 0)
				leftOut.first = event.name + " " + NumberText(value);
			continue;
		}
		std::string series = event.name;
		if (values.size() > 1)
			series += " " + args->KeyAt(i);
		auto counter = mCounterIndex.emplace(series, mTrace.counters.size());
		if (counter.second)
			mTrace.counters.push_back({ series, {} });
		mTrace.counters[counter.first->second].samples.emplace_back(event.ts, value);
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
	for (size_t index = 0; index < mTrace.slices.size(); index++) {
		if (mSliceEnded[index])
			continue;
		mTrace.slices[index].end = mTrace.end;
		mTrace.slices[index].open = true;
		open++;
	}
	mOpenById.clear();
	mOpenByName.clear();
	if (open > 0)
		mTrace.notes.push_back(std::to_string(open) +
				       " spans or slices had not ended when the trace was written");
	if (mUnmatchedEnds > 0)
		mTrace.notes.push_back(std::to_string(mUnmatchedEnds) +
				       " ends without their beginning were left out");
}

// Each span's depth, per thread: inside every span that began before it
// and ends after it. The same for "B"/"E" pairs and for "X" events. Where
// the times touch (a span of no time at its parent's end, a parent and a
// child that begin or end at once), the one closed later in the file is
// the outer one: a writer closes the inner span first.
void TraceReader::StackSpans()
{
	std::vector<std::vector<size_t>> byThread(mTrace.threads.size());
	for (size_t i = 0; i < mTrace.spans.size(); i++)
		byThread[mTrace.spans[i].thread].push_back(i);
	std::vector<size_t> enclosing; // spans the next one may be inside, innermost last
	for (std::vector<size_t>& spans : byThread) {
		std::sort(spans.begin(), spans.end(), [&](size_t a, size_t b) {
			const TraceSpan &x = mTrace.spans[a], &y = mTrace.spans[b];
			if (x.start != y.start)
				return x.start < y.start;
			if (x.end != y.end)
				return x.end > y.end;
			return mSpanClosing[a] > mSpanClosing[b];
		});
		enclosing.clear();
		for (size_t index : spans) {
			TraceSpan& span = mTrace.spans[index];
			// Ended before this began, or ended as it began and closed
			// before it did.
			while (!enclosing.empty()) {
				const size_t outer = enclosing.back();
				const double end = mTrace.spans[outer].end;
				if (end > span.start ||
				    (end == span.start && mSpanClosing[outer] > mSpanClosing[index]))
					break;
				enclosing.pop_back();
			}
			span.depth = static_cast<int>(enclosing.size());
			enclosing.push_back(index);
		}
	}
}

void TraceReader::NoteLeftOut()
{
	for (const LeftOut& leftOut : mLeftOut) {
		if (leftOut.count == 0)
			continue;
		std::string note = std::to_string(leftOut.count) + " " + leftOut.what;
		if (!leftOut.first.empty())
			note += " (the first: " + leftOut.first + ")";
		mTrace.notes.push_back(note);
	}
}

size_t TraceReader::ThreadIndex(int64_t tid)
{
	auto found = mThreadIndex.emplace(tid, mTrace.threads.size());
	if (found.second) {
		mTrace.threads.push_back({ tid, std::string() });
		mOpenSpans.emplace_back();
	}
	return found.first->second;
}

} // namespace demo
