// What a long run keeps on the heap: a million cycles of a host caller's
// register, lookup, IPE reprocess request and unregister, through the host
// native-handle lookup and the reference engine. Not a timing: the
// counters are the heap in use (mallinfo2) and the resident set
// (/proc/self/statm) after the cycles, less before them.
//   build/gcc/bench/refengine_heap_bench
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "NativeHandleLookup.h"
#include "hostplatform/HostBuffers.h"
#include "refengine/ReferenceEngine.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
constexpr size_t kNv21Bytes = kWidth * kHeight * 3 / 2;
constexpr int kWarmUpCycles = 1000;

double HeapInUse()
{
	return static_cast<double>(mallinfo2().uordblks);
}

double Resident()
{
	long pages = 0;
	long resident = 0;
	FILE* statm = std::fopen("/proc/self/statm", "r");
	if (statm) {
		if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
			resident = 0;
		std::fclose(statm);
	}
	return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

PostprocBuffer Entry(void* addr, const char* name)
{
	PostprocBuffer entry{};
	entry.format = kFormatYuv54;
	entry.width = kWidth;
	entry.height = kHeight;
	entry.phHandle = ZoZoviru::CameraBufferGrallocMgr::GetNativeHandle(addr, name);
	return entry;
}

// One cycle as a host caller and the library make it: the buffers
// registered, looked up, read and written by one request, unregistered.
bool Cycle(PostprocHandle session, std::vector<uint8_t>& src, std::vector<uint8_t>& dst)
{
	static uint8_t metadata[64];
	hostplatform::RegisterBuffer(src.data(), src.size(), kWidth, kHeight);
	hostplatform::RegisterBuffer(dst.data(), dst.size(), kWidth, kHeight);
	PostprocProcessParams params;
	params.inputBuffers.push_back(Entry(src.data(), "IPEReproc"));
	params.outputBuffers.push_back(Entry(dst.data(), "Unknow"));
	params.pCameraMetadata = metadata;
	IpeReprocPrivate priv{};
	params.privateData = &priv;
	params.requestValid = 1;
	const bool done = PostprocResultStatus(CameraPostProc_Process(session, &params)) == 0;
	hostplatform::UnregisterBuffer(src.data());
	hostplatform::UnregisterBuffer(dst.data());
	return done;
}

void BM_HeapAfterRegisterRequestUnregisterCycles(benchmark::State& state)
{
	std::vector<uint8_t> src(kNv21Bytes, 0x40);
	std::vector<uint8_t> dst(kNv21Bytes, 0);
	PostprocSessionParams description{};
	description.sessionType = kSessionIpeReprocess;
	PostprocHandle session = CameraPostProc_Create(&description);
	for (int i = 0; i < kWarmUpCycles; i++)
		Cycle(session, src, dst);
	const double heapBefore = HeapInUse();
	const double residentBefore = Resident();
	int64_t cycles = 0;
	for (auto _ : state) {
		if (!Cycle(session, src, dst)) {
			state.SkipWithError("the engine refused a request");
			break;
		}
		cycles++;
	}
	if (dst[0] != 0x40)
		state.SkipWithError("the requests wrote no output");
	state.counters["cycles"] = static_cast<double>(cycles);
	state.counters["heap_growth_bytes"] = HeapInUse() - heapBefore;
	state.counters["rss_growth_bytes"] = Resident() - residentBefore;
	CameraPostProc_ReleaseResources(session);
	CameraPostProc_Destroy(session);
}
BENCHMARK(BM_HeapAfterRegisterRequestUnregisterCycles)->Iterations(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
