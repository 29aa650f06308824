// A small trace as the host trace stand-in writes one, by hand: a caller
// thread and an engine thread, nested spans, two asynchronous requests of
// one kind (one completed on the engine thread), a counter, thread names.
// The engine thread's events come first, as a per-thread buffer writes
// them, out of time order with the caller's.
#pragma once

namespace demo_test {

constexpr const char* kTwoThreadTrace = R"({"traceEvents": [
{"ph": "M", "name": "thread_name", "pid": 5, "tid": 11, "args": {"name": "rp-engine-0"}},
{"ph": "B", "name": "completion RawUnpack", "ts": 1400, "pid": 5, "tid": 11},
{"ph": "B", "name": "caller's completion", "ts": 1450, "pid": 5, "tid": 11},
{"ph": "E", "ts": 1600, "pid": 5, "tid": 11},
{"ph": "E", "ts": 1700, "pid": 5, "tid": 11},
{"ph": "M", "name": "thread_name", "pid": 5, "tid": 10, "args": {"name": "rp_demo"}},
{"ph": "B", "name": "RawUnpackClient::Process", "ts": 1000, "pid": 5, "tid": 10},
{"ph": "B", "name": "engine process", "ts": 1100, "pid": 5, "tid": 10},
{"ph": "b", "name": "RawUnpack frame 7", "cat": "camera", "id": "0x7", "ts": 1150, "pid": 5, "tid": 10},
{"ph": "C", "name": "RawUnpack in flight", "ts": 1150, "pid": 5, "tid": 10, "args": {"value": 1}},
{"ph": "E", "ts": 1200, "pid": 5, "tid": 10},
{"ph": "E", "ts": 1300, "pid": 5, "tid": 10},
{"ph": "b", "name": "RawUnpack frame 8", "cat": "camera", "id": 8, "ts": 1310, "pid": 5, "tid": 10},
{"ph": "C", "name": "RawUnpack in flight", "ts": 1310, "pid": 5, "tid": 10, "args": {"value": 2}},
{"ph": "e", "name": "RawUnpack frame 7", "cat": "camera", "id": "0x7", "ts": 1710, "pid": 5, "tid": 11},
{"ph": "C", "name": "RawUnpack in flight", "ts": 1710, "pid": 5, "tid": 11, "args": {"value": 1}},
{"ph": "e", "name": "RawUnpack frame 8", "cat": "camera", "id": 8, "ts": 1900, "pid": 5, "tid": 11},
{"ph": "C", "name": "RawUnpack in flight", "ts": 1900, "pid": 5, "tid": 11, "args": {"value": 0}}
]})";

} // namespace demo_test
