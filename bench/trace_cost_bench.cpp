// What the trace points cost a request: the library with them (tracing
// off, then on) against the same library built with them compiled out,
// both loaded side by side into this one program. Each case runs batches
// of requests on the two builds in turn, swapping which goes first, so
// that both see the same machine at the same moment (other builds may be
// running): the counters give each build's time per request and their
// ratio. Requests go through the engine stand-in in its lock-free inline
// mode with logging stopped, so that the library's own work is measured:
// - sync: an IPE reprocess request on a kept session (5 trace points);
// - async: a RAW unpack round trip completed inside the engine call (4
//   spans, the completion's 2, a slice and 2 counter values).
// Run: taskset -c 8 build/gcc/bench/trace_cost_bench --benchmark_repetitions=10
//      --benchmark_report_aggregates_only=true
// (the traced cases run once: tracing, once on, stays on).
#include <benchmark/benchmark.h>

#include <android/log.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "IpeBenchRequest.h"
#include "LogCapture.h"
#include "enginestub/EngineStub.h"
#include "hostplatform/HostBuffers.h"
#include "hostplatform/HostTrace.h"
#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/RawUnpackClient.h"
#include "resourcepool/ResourcePool.h"

namespace {

alignas(16) uint8_t sSrc[4096];
alignas(16) uint8_t sDst[4096];
alignas(16) uint8_t sMeta[256];

// Room for every event the traced cases record (about 440,000), so that
// they measure recording, not dropping.
constexpr const char* kTraceEvents = "1000000";

using GetPoolFn = ResourcePool* (*)();

// One build of the library, loaded with its own symbols.
ResourcePool* PoolOf(const char* path)
{
	void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
	if (!library) {
		std::fprintf(stderr, "trace_cost_bench: %s\n", dlerror());
		std::exit(1);
	}
	auto getPool = reinterpret_cast<GetPoolFn>(dlsym(library, "GetResourcePool"));
	return getPool ? getPool() : nullptr;
}

ResourcePool* Traced()
{
	static ResourcePool* pool = PoolOf(RP_TRACED_LIBRARY);
	return pool;
}

ResourcePool* Untraced()
{
	static ResourcePool* pool = PoolOf(RP_UNTRACED_LIBRARY);
	return pool;
}

void Quiet()
{
	static bool once = [] {
		rptest::SilenceLog();
		enginestub::Reset();
		enginestub::SetRecording(false);
		enginestub::SetLockFreeInline(true);
		hostplatform::SetLookupRecording(false);
		hostplatform::RegisterBuffer(sSrc, sizeof(sSrc), 64, 48);
		hostplatform::RegisterBuffer(sDst, sizeof(sDst), 32, 24);
		__android_log_set_minimum_priority(ANDROID_LOG_SILENT);
		return true;
	}();
	static_cast<void>(once);
}

// The trace the traced cases record, removed at exit.
std::string TracePath()
{
	return std::string(P_tmpdir) + "/trace_cost_bench-" + std::to_string(getpid()) + ".json";
}

// Tracing, once on, stays on: the cases that want it come last.
bool Prepare(benchmark::State& state, bool tracingOn)
{
	Quiet();
	bool on = !hostplatform::TraceFilePath().empty();
	if (tracingOn && !on) {
		setenv("RP_TRACE_MAX_EVENTS", kTraceEvents, 1);
		// Registered first, the removal runs after the exit-time write.
		std::atexit([] { std::remove(TracePath().c_str()); });
		on = hostplatform::StartTrace(TracePath());
	}
	if (on != tracingOn) {
		state.SkipWithError("tracing is not as the case needs it");
		return false;
	}
	return true;
}

IPEReprocInfo IpeRequest()
{
	return bench::IpeBenchRequest(sSrc, sDst, sMeta);
}

// One caller's requests on one build of the library.
class SyncCaller
{
public:
	explicit SyncCaller(ResourcePool* pool)
		: mClient(pool->CreateIPEReprocClient()), mInfo(IpeRequest())
	{
		mClient->Init(0, "bench");
		mClient->Process(&mInfo); // opens the kind's session, which the batches keep
	}
	~SyncCaller() { mClient->Stop(); }
	bool Request() { return mClient->Process(&mInfo) == 0; }

private:
	std::shared_ptr<IPEReprocClient> mClient;
	IPEReprocInfo mInfo;
};

class AsyncCaller
{
public:
	explicit AsyncCaller(ResourcePool* pool)
		: mClient(pool->CreateRawUnpackClient()), mInfo(std::make_shared<RawUnpackInfo>())
	{
		mClient->Init(0, "bench");
		mInfo->srcAddr = sSrc;
		mInfo->srcWidth = 64;
		mInfo->srcHeight = 48;
		mInfo->srcSize = 4096;
		mInfo->dstAddr = sDst;
		mInfo->dstStride = 64;
		mInfo->frameNum = 1;
		std::atomic<int>* done = &mDone;
		mInfo->callback = [done](int, int) { done->fetch_add(1, std::memory_order_relaxed); };
		mClient->Process(mInfo); // opens the session
	}
	~AsyncCaller() { mClient->Destroy(); }
	// The round trip: the completion came back inside the call.
	bool Request()
	{
		int before = mDone.load(std::memory_order_relaxed);
		return mClient->Process(mInfo) == 0 &&
		       mDone.load(std::memory_order_relaxed) == before + 1;
	}

private:
	std::shared_ptr<RawUnpackClient> mClient;
	std::shared_ptr<RawUnpackInfo> mInfo;
	std::atomic<int> mDone{ 0 };
};

constexpr int kBatch = 1000;

template <typename Caller>
double BatchNs(Caller& caller, bool* ok)
{
	auto start = std::chrono::steady_clock::now();
	for (int i = 0; i < kBatch; i++)
		*ok = caller.Request() && *ok;
	return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Batches on the build without trace points and on the traced one, in
// turn; the time reported is both builds', the counters each one's.
template <typename Caller>
void Paired(benchmark::State& state, bool tracingOn)
{
	if (!Prepare(state, tracingOn))
		return;
	Caller untraced(Untraced());
	Caller traced(Traced());
	double untracedNs = 0;
	double tracedNs = 0;
	bool ok = true;
	bool tracedFirst = false;
	for (auto _ : state) {
		if (tracedFirst)
			tracedNs += BatchNs(traced, &ok);
		untracedNs += BatchNs(untraced, &ok);
		if (!tracedFirst)
			tracedNs += BatchNs(traced, &ok);
		tracedFirst = !tracedFirst;
	}
	if (!ok)
		state.SkipWithError("a request failed");
	double requests = static_cast<double>(state.iterations()) * kBatch;
	state.counters["compiled_out_ns"] = untracedNs / requests;
	state.counters[tracingOn ? "tracing_on_ns" : "tracing_off_ns"] = tracedNs / requests;
	state.counters["ratio"] = tracedNs / untracedNs;
}

void Sync(benchmark::State& state, bool tracingOn)
{
	Paired<SyncCaller>(state, tracingOn);
}

void Async(benchmark::State& state, bool tracingOn)
{
	Paired<AsyncCaller>(state, tracingOn);
}

// Traced, 20 batches of each kind fit the trace buffer.
constexpr int kTracedBatches = 20;

} // namespace

BENCHMARK_CAPTURE(Sync, tracing_off, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Async, tracing_off, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Sync, tracing_on, true)
	->Unit(benchmark::kMicrosecond)
	->Iterations(kTracedBatches)
	->Repetitions(1);
BENCHMARK_CAPTURE(Async, tracing_on, true)
	->Unit(benchmark::kMicrosecond)
	->Iterations(kTracedBatches)
	->Repetitions(1);

BENCHMARK_MAIN();
