// One synchronous request per iteration for each synchronous client kind,
// through the engine stand-in in its no-op mode, twice: with logging at
// the default level (/silenced:0: the lines a device log keeps are
// formatted, then dropped by a no-op logger) and with logging silenced
// (/silenced:1: every line is stopped before it is formatted), which
// leaves the library's own work. Besides the time, each case reports heap
// allocations per request: all of them, the engine stand-in's own share
// (the same engine calls made directly), and the difference, which is the
// library's.
#include <benchmark/benchmark.h>

#include <android/log.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "CountingAllocator.h"
#include "IpeBenchRequest.h"
#include "LogCapture.h"
#include "PostprocAdapter.h"
#include "enginestub/EngineStub.h"
#include "hostplatform/HostBuffers.h"
#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/IPEReprocMultipleInstanceClient.h"
#include "resourcepool/MLAWBClient.h"
#include "resourcepool/Raw2yuvClientController.h"
#include "resourcepool/ResourcePool.h"

namespace {

alignas(16) uint8_t sSrc[4096];
alignas(16) uint8_t sDst[4096];
alignas(16) uint8_t sMeta[256];

// The state's argument: 0 logs at the default level, 1 silences logging.
void QuietEngine(const benchmark::State& state)
{
	__android_log_set_minimum_priority(state.range(0) ? ANDROID_LOG_SILENT : ANDROID_LOG_DEFAULT);
	static bool once = [] {
		rptest::SilenceLog();
		enginestub::Reset();
		enginestub::SetRecording(false);
		hostplatform::SetLookupRecording(false);
		hostplatform::RegisterBuffer(sSrc, sizeof(sSrc), 64, 48);
		hostplatform::RegisterBuffer(sDst, sizeof(sDst), 32, 24);
		return true;
	}();
	(void)once;
}

// Allocations per call of `step`, over a fixed number of calls.
double AllocationsPer(const std::function<void()>& step)
{
	constexpr int kCalls = 1000;
	uint64_t before = rptest::HeapAllocations();
	for (int i = 0; i < kCalls; i++)
		step();
	return static_cast<double>(rptest::HeapAllocations() - before) / kCalls;
}

// The engine calls of one request without the library around them: the
// engine stand-in's own allocations. A kept session lives in `kept`.
void EngineOnly(int32_t sessionType, bool query, PostprocHandle* kept)
{
	PostprocAdapter& adapter = PostprocAdapter::GetInstance();
	PostprocSessionParams params{};
	if (query) {
		params.sessionType = kSessionIpeReprocessQuery;
		::operator delete(adapter.Create(&params));
	}
	PostprocHandle handle = kept ? *kept : nullptr;
	if (!handle) {
		params.sessionType = sessionType;
		handle = adapter.Create(&params);
	}
	PostprocProcessParams record;
	adapter.Process(handle, &record);
	if (kept)
		*kept = handle;
	else
		adapter.EndSession(handle);
}

void Report(benchmark::State& state, uint64_t allocationsBefore, const std::function<void()>& engineOnly)
{
	double total = static_cast<double>(rptest::HeapAllocations() - allocationsBefore) /
		       static_cast<double>(state.iterations());
	double engine = AllocationsPer(engineOnly);
	state.counters["allocs/req"] = total;
	state.counters["engine_allocs/req"] = engine;
	state.counters["library_allocs/req"] = total - engine;
	if (!enginestub::Violations().empty())
		state.SkipWithError("the engine saw a call on a dead session");
}

IPEReprocInfo IpeRequest()
{
	return bench::IpeBenchRequest(sSrc, sDst, sMeta);
}

void BM_IPEReprocClient(benchmark::State& state)
{
	QuietEngine(state);
	auto client = GetResourcePool()->CreateIPEReprocClient();
	IPEReprocInfo info = IpeRequest();
	client->Process(&info); // opens the shared session that the loop keeps
	uint64_t before = rptest::HeapAllocations();
	for (auto _ : state)
		benchmark::DoNotOptimize(client->Process(&info));
	PostprocHandle kept = nullptr;
	EngineOnly(kSessionIpeReprocess, true, &kept); // the baseline's kept session
	Report(state, before, [&] { EngineOnly(kSessionIpeReprocess, true, &kept); });
	PostprocAdapter::GetInstance().EndSession(kept);
}
BENCHMARK(BM_IPEReprocClient)->ArgName("silenced")->Arg(0)->Arg(1);

void BM_IPEReprocMultipleInstanceClient(benchmark::State& state)
{
	QuietEngine(state);
	auto client = GetResourcePool()->CreateIPEReprocMultipleInstanceClient();
	IPEReprocInfo info = IpeRequest();
	uint64_t before = rptest::HeapAllocations();
	for (auto _ : state)
		benchmark::DoNotOptimize(client->Process(&info));
	Report(state, before, [] { EngineOnly(kSessionIpeReprocess, false, nullptr); });
}
BENCHMARK(BM_IPEReprocMultipleInstanceClient)->ArgName("silenced")->Arg(0)->Arg(1);

void BM_MLAWBClient(benchmark::State& state)
{
	QuietEngine(state);
	auto client = GetResourcePool()->CreateMLAWBClient();
	MLAWBInfo info;
	std::memset(&info, 0, sizeof(info));
	info.srcAddr = sSrc;
	info.dstAddr = sDst;
	info.pCameraMetadata = sMeta;
	info.srcWidth = info.srcHeight = info.srcStride = 32;
	info.dstWidth = info.dstHeight = info.dstStride = 32;
	uint64_t before = rptest::HeapAllocations();
	for (auto _ : state)
		benchmark::DoNotOptimize(client->Process(&info));
	Report(state, before, [] { EngineOnly(kSessionMlAwb, false, nullptr); });
}
BENCHMARK(BM_MLAWBClient)->ArgName("silenced")->Arg(0)->Arg(1);

void BM_Raw2yuvClientController(benchmark::State& state)
{
	QuietEngine(state);
	auto client = GetResourcePool()->CreateRaw2yuvClient();
	static Raw2yuvInfo info;
	std::memset(&info, 0, sizeof(info));
	info.raw = { 64, 48, 80, 1, sSrc };
	info.yuv = { 32, 24, 32, 32, sDst };
	info.metabuffer = sMeta;
	uint64_t before = rptest::HeapAllocations();
	for (auto _ : state)
		benchmark::DoNotOptimize(client->process(&info));
	Report(state, before, [] { EngineOnly(kSessionBayerToYuv, false, nullptr); });
}
BENCHMARK(BM_Raw2yuvClientController)->ArgName("silenced")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
