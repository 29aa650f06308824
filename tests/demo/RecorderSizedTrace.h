// A trace as large as the host recorder keeps (262,144 events by default:
// 16,384 groups) or of any other size, shaped to reach every path whose cost could grow with the events times
// something else: many threads with nested spans, many counter series, and
// most of all many requests in flight at once, ended oldest first (the
// way a burst of submissions completes). Used by the report's tests and
// its benchmark.
#pragma once

#include <cstddef>
#include <string>

namespace demo_test {

struct RecorderSizedTraceShape {
	size_t threads = 0;
	size_t spans = 0;  // "B"/"E" pairs, one inside each outer one
	size_t slices = 0; // "b"/"e" pairs
	size_t counters = 0;
};

// `groups` groups of 16 events and one thread name, as a trace-event
// document; `shape` says what they make. In each group: an outer span with
// one inside (4 events), a counter sample, and 11 slice events: every
// request begins in the first half of the groups and ends in the second.
inline std::string RecorderSizedTrace(size_t groups, RecorderSizedTraceShape* shape)
{
	constexpr size_t kSliceEvents = 11;
	*shape = {};
	shape->threads = groups < 1024 ? groups : 1024;
	shape->counters = groups < 2048 ? groups : 2048;
	std::string text = "{\"traceEvents\": [\n";
	text.reserve(groups * 16 * 90);
	const auto add = [&](const std::string& event) { text += event + ",\n"; };
	for (size_t g = 0; g < groups; g++) {
		const std::string tid = ", \"tid\": " + std::to_string(g % shape->threads + 1) + "}";
		const auto at = [&](size_t offset) {
			return ", \"ts\": " + std::to_string(g * 100 + offset);
		};
		add("{\"ph\": \"B\", \"name\": \"outer\"" + at(0) + tid);
		add("{\"ph\": \"B\", \"name\": \"inner\"" + at(5) + tid);
		add("{\"ph\": \"E\"" + at(10) + tid);
		add("{\"ph\": \"E\", \"name\": \"outer\"" + at(30) + tid);
		shape->spans += 2;
		add("{\"ph\": \"C\", \"name\": \"kind " + std::to_string(g % shape->counters) +
		    " in flight\"" + at(40) + ", \"args\": {\"value\": " + std::to_string(g % 7) +
		    "}" + tid);
		const bool begins = g < groups / 2;
		for (size_t k = 0; k < kSliceEvents; k++) {
			const size_t id = (begins ? g : g - groups / 2) * kSliceEvents + k;
			add(std::string("{\"ph\": \"") + (begins ? "b" : "e") +
			    "\", \"name\": \"request " + std::to_string(id) +
			    "\", \"cat\": \"camera\", \"id\": " + std::to_string(id) + at(50 + k) +
			    tid);
		}
		shape->slices += begins ? kSliceEvents : 0;
	}
	text += "{\"ph\": \"M\", \"name\": \"thread_name\", \"tid\": 1, \"args\": {\"name\": "
		"\"main\"}}\n]}\n";
	return text;
}

} // namespace demo_test
