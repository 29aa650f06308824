// The demo report's cost on large traces: reading a trace-event document
// and drawing its timeline, at sizes up to the host recorder's own
// (262,144 events). The fitted complexity and the time per event at each
// size show whether the cost grows with the events alone.
#include <benchmark/benchmark.h>

#include <string>

#include "RecorderSizedTrace.h"
#include "report/Timeline.h"
#include "report/TraceReader.h"

namespace {

// The trace of state.range(0) events (in groups of 16), read and drawn.
void BM_ReadAndDrawTrace(benchmark::State& state)
{
	const size_t events = static_cast<size_t>(state.range(0));
	demo_test::RecorderSizedTraceShape shape;
	const std::string text = demo_test::RecorderSizedTrace(events / 16, &shape);
	for (auto _ : state) {
		demo::Trace trace = demo::TraceReader::Parse(text);
		std::string svg = demo::Timeline::Svg(trace);
		benchmark::DoNotOptimize(svg.data());
		if (trace.slices.size() != shape.slices)
			state.SkipWithError("the trace did not read whole");
	}
	state.SetComplexityN(state.range(0));
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
	state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadAndDrawTrace)
	->RangeMultiplier(2)
	->Range(32768, 262144)
	->Unit(benchmark::kMillisecond)
	->Complexity(benchmark::oN);

// The reading alone, at the recorder's size.
void BM_ReadTrace(benchmark::State& state)
{
	demo_test::RecorderSizedTraceShape shape;
	const std::string text = demo_test::RecorderSizedTrace(262144 / 16, &shape);
	for (auto _ : state) {
		demo::Trace trace = demo::TraceReader::Parse(text);
		benchmark::DoNotOptimize(trace.spans.data());
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 262144);
}
BENCHMARK(BM_ReadTrace)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
