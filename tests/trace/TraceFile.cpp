/*
 * Reads a trace-event JSON file into events, spans and failure messages that tests can assert on.
 * The constructor loads the text and Parse checks its encoding, turns it into a Json tree with
 * JsonReader and copies the events out. BuildSpans then pairs the begins and ends of each thread.
 * The first failure to read goes to mError, while faults in the trace itself become messages that
 * Problems collects. Spans are stored and rebuilt whenever the event list changes; slices and
 * counter values are worked out from the events on each call.
 */
#include "TraceFile.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace tracetest {

namespace {

// Just enough JSON for a trace file: objects, arrays, strings, numbers,
// true, false, null.
struct Json {
	// The kind tells which of the fields below count: text for String, items for Array, members
	// for Object, and number for Number or, as 1 or 0, for Bool.
	enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
	double number = 0;
	std::string text;
	std::vector<Json> items;
	// A vector rather than a map, so members keep the file's order and a repeated key stays in the
	// list.
	std::vector<std::pair<std::string, Json>> members;

	// The first member of that name wins when a key repeats. On anything but an object the list is
	// empty and the result is null, so callers may ask before they check the kind.
	const Json* Member(const std::string& key) const
	{
		for (const auto& member : members)
			if (member.first == key)
				return &member.second;
		return nullptr;
	}
};

// The offset of the first byte of `text` that is not well-formed UTF-8,
// or npos. Decodes each character and checks its value: no overlong form,
// no surrogate, nothing beyond U+10FFFF.
size_t FirstNonUtf8(const std::string& text)
{
	size_t at = 0;
	while (at < text.size()) {
		const auto lead = static_cast<unsigned char>(text[at]);
		// The lead byte's high bits give the length. A stray continuation byte (0x80 to 0xBF) or a
		// lead of 0xF8 and above matches no pattern and gets 0.
		size_t length = lead < 0x80         ? 1
				: lead >> 5 == 0x6  ? 2
				: lead >> 4 == 0xE  ? 3
				: lead >> 3 == 0x1E ? 4
						    : 0;
		// Checked before the loop below, so that a character cut off by the end of the text is
		// reported instead of read past.
		if (length == 0 || at + length > text.size())
			return at;
		// The shift leaves just the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
		// for four. For C3 A9 the lead gives 3, and 3 << 6 | 0x29 makes 0xE9.
		uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
		for (size_t i = 1; i < length; i++) {
			const auto byte = static_cast<unsigned char>(text[at + i]);
			if ((byte & 0xC0) != 0x80)
				return at;
			value = value << 6 | (byte & 0x3F);
		}
		// The smallest value that needs each length, indexed by length. C0 80 decodes to 0, which
		// is below the 0x80 of two bytes, so it is refused as overlong.
		static const uint32_t kLeast[] = { 0, 0, 0x80, 0x800, 0x10000 };
		if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
			return at;
		at += length;
	}
	return std::string::npos;
}

// Does not check the value: StringValue passes only whole characters, with surrogate pairs already
// joined and lone surrogates refused.
void AppendUtf8(std::string* out, uint32_t value)
{
	if (value < 0x80) {
		out->push_back(static_cast<char>(value));
	} else if (value < 0x800) {
		out->push_back(static_cast<char>(0xC0 | value >> 6));
		out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
	} else if (value < 0x10000) {
		out->push_back(static_cast<char>(0xE0 | value >> 12));
		out->push_back(static_cast<char>(0x80 | (value >> 6 & 0x3F)));
		out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
	} else {
		out->push_back(static_cast<char>(0xF0 | value >> 18));
		out->push_back(static_cast<char>(0x80 | (value >> 12 & 0x3F)));
		out->push_back(static_cast<char>(0x80 | (value >> 6 & 0x3F)));
		out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
	}
}

// A recursive descent reader with one shared position, mAt. Each method starts at mAt and leaves
// it just after what it consumed; on failure mAt stays about where reading stopped, which is the
// offset Document reports.
class JsonReader
{
public:
	explicit JsonReader(const std::string& text) : mText(text) {}

	bool Document(Json* out, std::string* error)
	{
		// Only white space may follow the value; a second value or stray text makes the document
		// fail.
		bool ok = Value(out) && (Skip(), mAt == mText.size());
		if (!ok)
			*error = "JSON does not parse at byte " + std::to_string(mAt);
		return ok;
	}

private:
	void Skip()
	{
		while (mAt < mText.size() && (mText[mAt] == ' ' || mText[mAt] == '\n' ||
					      mText[mAt] == '\r' || mText[mAt] == '\t'))
			mAt++;
	}

	// Moves on only when the whole word matches, so Value can try one word after another from the
	// same place.
	bool Literal(const char* word)
	{
		size_t length = std::char_traits<char>::length(word);
		if (mText.compare(mAt, length, word) != 0)
			return false;
		mAt += length;
		return true;
	}

	// Expects a freshly made Json: null sets no kind and relies on the default, and strings are
	// appended to the text already there.
	bool Value(Json* out)
	{
		Skip();
		if (mAt >= mText.size())
			return false;
		char c = mText[mAt];
		if (c == '{')
			return ObjectValue(out);
		if (c == '[')
			return ArrayValue(out);
		if (c == '"') {
			out->kind = Json::String;
			return StringValue(&out->text);
		}
		if (Literal("true") || Literal("false")) {
			out->kind = Json::Bool;
			// Both words end in 'e', so the letter before it tells them apart: 'u' in true, 's' in
			// false.
			out->number = mText[mAt - 1] == 'e' && mText[mAt - 2] == 'u' ? 1 : 0;
			return true;
		}
		if (Literal("null"))
			return true;
		const char* start = mText.c_str() + mAt;
		char* end = nullptr;
		// The c_str() terminator stops strtod at the end of the text. When it consumes nothing,
		// end equals start and the character begins no value at all.
		out->number = std::strtod(start, &end);
		if (end == start)
			return false;
		out->kind = Json::Number;
		mAt += static_cast<size_t>(end - start);
		return true;
	}

	// Shifts digits into what *value already holds, so the caller must pass it as 0.
	bool Hex4(uint32_t* value)
	{
		if (mAt + 4 > mText.size())
			return false;
		for (size_t i = 0; i < 4; i++) {
			const char c = mText[mAt + i];
			const int digit = c >= '0' && c <= '9'   ? c - '0'
					  : c >= 'a' && c <= 'f' ? c - 'a' + 10
					  : c >= 'A' && c <= 'F' ? c - 'A' + 10
								 : -1;
			if (digit < 0)
				return false;
			*value = *value << 4 | static_cast<uint32_t>(digit);
		}
		mAt += 4;
		return true;
	}

	bool StringValue(std::string* out)
	{
		mAt++; // the opening quote
		while (mAt < mText.size()) {
			char c = mText[mAt++];
			if (c == '"')
				return true;
			if (static_cast<unsigned char>(c) < 0x20)
				return false; // control characters must be escaped
			if (c != '\\') {
				out->push_back(c);
				continue;
			}
			if (mAt >= mText.size())
				return false;
			char escaped = mText[mAt++];
			if (escaped == 'u') {
				uint32_t value = 0;
				if (!Hex4(&value))
					return false;
				// A character beyond the first plane comes as a pair.
				uint32_t low = 0;
				if (value >= 0xD800 && value <= 0xDBFF) {
					if (!Literal("\\u") || !Hex4(&low) || low < 0xDC00 ||
					    low > 0xDFFF)
						return false;
					value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
				} else if (value >= 0xDC00 && value <= 0xDFFF) {
					return false;
				}
				AppendUtf8(out, value);
			} else if (escaped == 'b') {
				out->push_back('\b');
			} else if (escaped == 'f') {
				out->push_back('\f');
			} else if (escaped == 'r') {
				out->push_back('\r');
			} else if (escaped == 'n') {
				out->push_back('\n');
			} else if (escaped == 't') {
				out->push_back('\t');
			} else if (escaped == '"' || escaped == '\\' || escaped == '/') {
				out->push_back(escaped);
			} else {
				return false;
			}
		}
		// The text ended before a closing quote.
		return false;
	}

	bool ArrayValue(Json* out)
	{
		out->kind = Json::Array;
		mAt++;
		Skip();
		if (mAt < mText.size() && mText[mAt] == ']') {
			mAt++;
			return true;
		}
		for (;;) {
			// The element is added first and filled in place. The pointer stays good because
			// parsing it grows only its own lists, not this one.
			out->items.emplace_back();
			if (!Value(&out->items.back()))
				return false;
			Skip();
			if (mAt >= mText.size())
				return false;
			char c = mText[mAt++];
			if (c == ']')
				return true;
			// After a comma the loop demands another value, so "[1,]" fails in Value at the
			// bracket.
			if (c != ',')
				return false;
		}
	}

	bool ObjectValue(Json* out)
	{
		out->kind = Json::Object;
		mAt++;
		Skip();
		if (mAt < mText.size() && mText[mAt] == '}') {
			mAt++;
			return true;
		}
		for (;;) {
			Skip();
			std::string key;
			// StringValue steps over the opening quote without looking at it, so the quote is
			// checked here first. This also refuses a comma just before the closing brace.
			if (mAt >= mText.size() || mText[mAt] != '"' || !StringValue(&key))
				return false;
			Skip();
			if (mAt >= mText.size() || mText[mAt++] != ':')
				return false;
			out->members.emplace_back(key, Json());
			if (!Value(&out->members.back().second))
				return false;
			Skip();
			if (mAt >= mText.size())
				return false;
			char c = mText[mAt++];
			if (c == '}')
				return true;
			if (c != ',')
				return false;
		}
	}

	// A reference, not a copy: the text must outlive the reader.
	const std::string& mText;
	size_t mAt = 0;
};

// Gives an empty string both for a missing member and for one of another kind, so an id written as
// a number reads as empty.
std::string TextOf(const Json& object, const char* key)
{
	const Json* member = object.Member(key);
	return member && member->kind == Json::String ? member->text : std::string();
}

double NumberOf(const Json& object, const char* key, double otherwise)
{
	const Json* member = object.Member(key);
	return member && member->kind == Json::Number ? member->number : otherwise;
}

} // namespace

TraceFile::TraceFile(const std::string& path)
{
	std::ifstream file(path);
	if (!file) {
		mError = "cannot open " + path;
		return;
	}
	std::stringstream text;
	text << file.rdbuf();
	Parse(text.str());
	// Runs after a failed parse too, on whatever events were read before the error.
	BuildSpans();
}

void TraceFile::Parse(const std::string& text)
{
	// Done before the JSON is read, because StringValue copies bytes of 0x80 and above without
	// checking them.
	const size_t broken = FirstNonUtf8(text);
	if (broken != std::string::npos) {
		mError = "not UTF-8 at byte " + std::to_string(broken);
		return;
	}
	Json document;
	if (!JsonReader(text).Document(&document, &mError))
		return;
	const Json* events = document.Member("traceEvents");
	if (document.kind != Json::Object || !events || events->kind != Json::Array) {
		mError = "no traceEvents array";
		return;
	}
	// Without this object both counts keep their initial -1, the same value a missing number
	// gives.
	if (const Json* other = document.Member("otherData")) {
		mDropped = static_cast<int64_t>(NumberOf(*other, "droppedEvents", -1));
		mLimit = static_cast<int64_t>(NumberOf(*other, "eventLimit", -1));
	}
	for (const Json& item : events->items) {
		std::string phase = TextOf(item, "ph");
		if (item.kind != Json::Object || phase.size() != 1) {
			mError = "an event without a phase";
			return;
		}
		TraceEvent event;
		event.phase = phase[0];
		event.name = TextOf(item, "name");
		event.id = TextOf(item, "id");
		event.tid = static_cast<int>(NumberOf(item, "tid", 0));
		event.ts = NumberOf(item, "ts", 0);
		// Metadata names threads and the process and is not kept as an event, so spans, checks and
		// KeepFrom never see it. The names therefore survive a cut.
		if (event.phase == 'M') {
			const Json* args = item.Member("args");
			if (event.name == "thread_name" && args)
				mThreadNames[event.tid] = TextOf(*args, "name");
			if (event.name == "process_name" && args)
				mProcessName = TextOf(*args, "name");
			continue;
		}
		if (const Json* args = item.Member("args"))
			event.value = static_cast<int64_t>(NumberOf(*args, "value", 0));
		mEvents.push_back(event);
	}
}

// A cut in the middle of a span drops its begin but keeps its end, which the rebuilt nesting then
// reports. Spans taken before the call have outdated indices and must not be passed to Encloses.
void TraceFile::KeepFrom(double fromUs)
{
	std::vector<TraceEvent> kept;
	for (const TraceEvent& event : mEvents)
		if (event.ts >= fromUs)
			kept.push_back(event);
	mEvents.swap(kept);
	BuildSpans();
}

// Each thread's begins and ends in file order, which is the order each
// thread recorded them in.
void TraceFile::BuildSpans()
{
	mSpans.clear();
	mNestingProblems.clear();
	// Indices rather than pointers, because mSpans may move its elements as it grows.
	std::map<int, std::vector<int>> open; // per thread: indices into mSpans
	for (const TraceEvent& event : mEvents) {
		std::vector<int>& stack = open[event.tid];
		if (event.phase == 'B') {
			Span span;
			span.name = event.name;
			span.tid = event.tid;
			span.begin = event.ts;
			span.index = static_cast<int>(mSpans.size());
			// The innermost span still open is the parent. With begin a, begin b, end, begin c,
			// both b and c get a as parent.
			span.parent = stack.empty() ? -1 : stack.back();
			mSpans.push_back(span);
			stack.push_back(span.index);
		} else if (event.phase == 'E') {
			if (stack.empty()) {
				mNestingProblems.push_back("an end without a begin on thread " +
							   std::to_string(event.tid));
				continue;
			}
			// An end closes the innermost open span whatever its name; a mismatch is reported, but
			// the span is still popped so that later pairs line up.
			Span& span = mSpans[static_cast<size_t>(stack.back())];
			stack.pop_back();
			span.end = event.ts;
			// Viewers that pair a begin and an end by name need it on both.
			if (event.name != span.name)
				mNestingProblems.push_back("an end named '" + event.name +
							   "' closes " + span.name + " on thread " +
							   std::to_string(event.tid));
			if (span.end < span.begin)
				mNestingProblems.push_back(span.name + " ends before it begins");
		}
	}
	// What is left on the stacks never ended; those spans stay in the list with an end of 0.
	for (const auto& thread : open)
		for (int index : thread.second)
			mNestingProblems.push_back(mSpans[static_cast<size_t>(index)].name +
						   " never ends on thread " +
						   std::to_string(thread.first));
}

std::vector<std::string> TraceFile::Problems() const
{
	std::vector<std::string> problems = mNestingProblems;
	if (!mError.empty())
		problems.push_back(mError);
	std::map<std::pair<std::string, std::string>, int> openSlices;
	for (const TraceEvent& event : mEvents) {
		auto key = std::make_pair(event.name, event.id);
		// The phase is tested first, so the count changes only for a begin here and only for an
		// end below.
		if (event.phase == 'b' && openSlices[key]++ != 0)
			problems.push_back("slice " + event.name + " id " + event.id +
					   " begins while it is open");
		if (event.phase == 'e' && openSlices[key]-- != 1)
			problems.push_back("slice " + event.name + " id " + event.id +
					   " ends without its begin");
	}
	// Only counts above 0 are reported here; an end without a begin was already reported when it
	// was met.
	for (const auto& slice : openSlices)
		if (slice.second > 0)
			problems.push_back("slice " + slice.first.first + " id " +
					   slice.first.second + " never ends");
	std::map<std::string, int64_t> lastValue;
	for (const TraceEvent& event : mEvents) {
		if (event.phase != 'C')
			continue;
		if (event.value < 0)
			problems.push_back("counter " + event.name + " below 0");
		// Later events overwrite earlier ones, leaving the last value in file order for the check
		// against 0.
		lastValue[event.name] = event.value;
	}
	for (const auto& counter : lastValue)
		if (counter.second != 0)
			problems.push_back("counter " + counter.first + " ends at " +
					   std::to_string(counter.second));
	return problems;
}

std::vector<Span> TraceFile::SpansNamed(const std::string& name) const
{
	std::vector<Span> named;
	for (const Span& span : mSpans)
		if (span.name == name)
			named.push_back(span);
	return named;
}

// A slice that never ends keeps an end of -1, and an end without an open begin is skipped. If a
// begin repeats while its key is open, the end goes to the later one.
std::vector<Slice> TraceFile::Slices() const
{
	std::vector<Slice> slices;
	std::map<std::pair<std::string, std::string>, size_t> open;
	for (const TraceEvent& event : mEvents) {
		auto key = std::make_pair(event.name, event.id);
		if (event.phase == 'b') {
			open[key] = slices.size();
			slices.push_back({ event.name, event.id, event.ts, -1 });
		} else if (event.phase == 'e' && open.count(key)) {
			slices[open[key]].end = event.ts;
			open.erase(key);
		}
	}
	return slices;
}

std::vector<Slice> TraceFile::SlicesNamed(const std::string& name) const
{
	std::vector<Slice> named;
	for (const Slice& slice : Slices())
		if (slice.name == name)
			named.push_back(slice);
	return named;
}

std::vector<int64_t> TraceFile::CounterValues(const std::string& name) const
{
	std::vector<int64_t> values;
	for (const TraceEvent& event : mEvents)
		if (event.phase == 'C' && event.name == name)
			values.push_back(event.value);
	return values;
}

// Climbs the parent links from inner, so a span does not enclose itself. Both spans must come from
// the current list, since they are matched by index and not by name or time.
bool TraceFile::Encloses(const Span& outer, const Span& inner) const
{
	for (int at = inner.parent; at >= 0; at = mSpans[static_cast<size_t>(at)].parent)
		if (at == outer.index)
			return true;
	return false;
}

} // namespace tracetest
