// What the asynchronous client benchmark programs share: an allocation
// counter (replacing the global operator new, so each program includes
// this once), each client kind as a caller drives it, and the request round
// trip. See async_clients_bench.cpp.
#pragma once

#include <benchmark/benchmark.h>

#include <android/log.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include "LogCapture.h"
#include "enginestub/EngineStub.h"
#include "hostplatform/HostBuffers.h"
#include "resourcepool/IFEClient.h"
#include "resourcepool/IPEStreamingClient.h"
#include "resourcepool/Raw2JpegClient.h"
#include "resourcepool/RawUnpackClient.h"

// The replacements below pair malloc with free on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Every allocation is counted on the thread that makes it (a shared
// counter would itself limit the scaling measured here); a benchmark reads
// the difference over its own requests.
namespace {
thread_local size_t tAllocations = 0;
} // namespace

void* operator new(size_t size)
{
	tAllocations++;
	if (void* p = std::malloc(size ? size : 1))
		return p;
	throw std::bad_alloc();
}

void* operator new[](size_t size)
{
	return operator new(size);
}

void* operator new(size_t size, std::align_val_t align)
{
	tAllocations++;
	size_t a = static_cast<size_t>(align);
	if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
		return p;
	throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
	std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
	std::free(p);
}

void operator delete[](void* p) noexcept
{
	std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
	std::free(p);
}

void operator delete(void* p, std::align_val_t) noexcept
{
	std::free(p);
}

void operator delete(void* p, size_t, std::align_val_t) noexcept
{
	std::free(p);
}

namespace {

unsigned char sPixels[64];
int sMetadata;

// The RAW kinds' source and destination.
template <typename Info>
void FillRawBuffers(Info& info)
{
	info.srcAddr = sPixels;
	info.srcWidth = 64;
	info.srcHeight = 48;
	info.srcSize = 4096;
	info.dstAddr = sPixels;
	info.dstStride = 64;
}

// A completion that counts into `done`, whatever the kind reports with it.
inline auto CountInto(std::atomic<int>* done)
{
	return [done](auto...) { done->fetch_add(1, std::memory_order_release); };
}

// Each kind: how a caller makes the client, a valid request whose
// completion counts into `done`, submits it and ends the client.
struct RawUnpack {
	static std::shared_ptr<RawUnpackClient> Make()
	{
		return std::make_shared<RawUnpackClient>();
	}
	static std::shared_ptr<RawUnpackInfo> Request(std::atomic<int>* done)
	{
		auto info = std::make_shared<RawUnpackInfo>();
		FillRawBuffers(*info);
		info->frameNum = 1;
		info->callback = CountInto(done);
		return info;
	}
	static int Submit(RawUnpackClient& c, const std::shared_ptr<RawUnpackInfo>& info)
	{
		return c.Process(info);
	}
	static void End(RawUnpackClient& c) { c.Destroy(); }
};

struct Raw2Jpeg {
	static std::shared_ptr<Raw2JpegClient> Make() { return std::make_shared<Raw2JpegClient>(); }
	static std::shared_ptr<Raw2JpegInfo> Request(std::atomic<int>* done)
	{
		auto info = std::make_shared<Raw2JpegInfo>();
		FillRawBuffers(*info);
		info->dstWidth = 64;
		info->dstHeight = 48;
		info->frameNum = 1;
		info->callback = CountInto(done);
		return info;
	}
	static int Submit(Raw2JpegClient& c, const std::shared_ptr<Raw2JpegInfo>& info)
	{
		return c.Process(info);
	}
	static void End(Raw2JpegClient& c) { c.Destroy(); }
};

struct IFE {
	static std::shared_ptr<IFEClient> Make() { return std::make_shared<IFEClient>(); }
	static std::shared_ptr<IfeProcInfo> Request(std::atomic<int>* done)
	{
		auto info = std::make_shared<IfeProcInfo>();
		info->width = 64;
		info->height = 48;
		info->stride = 64;
		info->addr = sPixels;
		IfeOutputInfo output;
		output.width = 32;
		output.height = 24;
		output.addr = sPixels;
		info->outputs.push_back(output);
		info->frameNum = 1;
		info->callback = CountInto(done);
		return info;
	}
	static int Submit(IFEClient& c, const std::shared_ptr<IfeProcInfo>& info)
	{
		return c.process(info);
	}
	static void End(IFEClient& c) { c.Destroy(); }
};

struct IPEStreaming {
	static std::shared_ptr<IPEStreamingClient> Make()
	{
		return std::make_shared<IPEStreamingClient>();
	}
	static std::shared_ptr<IPEStreamingInfo> Request(std::atomic<int>* done)
	{
		auto info = std::make_shared<IPEStreamingInfo>();
		info->src = { sPixels, 64, 48, 64, 0x20, 8, {} };
		info->dst = { sPixels, 32, 24, 32, 0x20, 8, {} };
		info->pCameraMetadata = &sMetadata;
		info->frameNum = 1;
		info->callback = CountInto(done);
		return info;
	}
	static int Submit(IPEStreamingClient& c, const std::shared_ptr<IPEStreamingInfo>& info)
	{
		return c.Process(info);
	}
	static void End(IPEStreamingClient& c) { c.Stop(); }
};

enum class Engine {
	Inline,   // the stand-in completes inside the process call
	Deferred, // on one of its own threads
	LockFree, // inside the call, without the stand-in's global lock, and
		  // log lines stopped before they are formatted (the host log
		  // takes a shared lock for every line it formats)
};

enum class Logging {
	Default,  // lines at the default level formatted, then dropped
	Silenced, // every line stopped before it is formatted
};

void Quiet(Engine engine, Logging logging)
{
	rptest::SilenceLog();
	enginestub::SetRecording(false);
	hostplatform::SetLookupRecording(false);
	enginestub::SetCompletionMode(engine == Engine::Deferred
					      ? enginestub::CompletionMode::Deferred
					      : enginestub::CompletionMode::Inline);
	enginestub::SetLockFreeInline(engine == Engine::LockFree);
	const bool silenced = engine == Engine::LockFree || logging == Logging::Silenced;
	__android_log_set_minimum_priority(silenced ? ANDROID_LOG_SILENT : ANDROID_LOG_DEFAULT);
}

// One request at a time: submit, then wait until the caller was called
// and the client let go of the request (its use count is the caller's).
template <typename Kind>
void RoundTrip(benchmark::State& state, Engine engine, Logging logging)
{
	if (state.thread_index() == 0)
		Quiet(engine, logging);
	auto client = Kind::Make();
	std::atomic<int> done{ 0 };
	auto info = Kind::Request(&done);
	// The first request opens the session; only the steady state counts.
	Kind::Submit(*client, info);
	while (done.load(std::memory_order_acquire) < 1 || info.use_count() != 1)
		std::this_thread::yield();

	int expected = 1;
	size_t before = tAllocations;
	for (auto _ : state) {
		if (Kind::Submit(*client, info) != 0) {
			state.SkipWithError("request refused");
			break;
		}
		expected++;
		while (done.load(std::memory_order_acquire) < expected || info.use_count() != 1)
			std::this_thread::yield();
	}
	size_t allocations = tAllocations - before;
	Kind::End(*client);
	state.SetItemsProcessed(state.iterations());
	// Everything a request allocates is allocated in Process, on this
	// thread, whichever thread completes it.
	state.counters["allocs/request"] =
		benchmark::Counter(static_cast<double>(allocations) / state.iterations(),
				   benchmark::Counter::kAvgThreads);
}

// The state's argument, where a case takes one: 0 logs at the default
// level, 1 silences logging.
inline Logging LoggingOf(const benchmark::State& state)
{
	return state.range(0) ? Logging::Silenced : Logging::Default;
}

template <typename Kind>
void BM_RoundTripInline(benchmark::State& state)
{
	RoundTrip<Kind>(state, Engine::Inline, LoggingOf(state));
}

template <typename Kind>
void BM_RoundTripDeferred(benchmark::State& state)
{
	RoundTrip<Kind>(state, Engine::Deferred, LoggingOf(state));
}

template <typename Kind>
void BM_RoundTripLockFreeEngine(benchmark::State& state)
{
	RoundTrip<Kind>(state, Engine::LockFree, Logging::Silenced);
}

} // namespace
