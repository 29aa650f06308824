// The asynchronous clients' request round trip (submit to the caller's
// completion, record released) against the no-op engine stand-in, with the
// completion inside the engine call and on one of the stand-in's threads;
// throughput of 1, 2 and 4 threads each driving a client of its own; and
// heap allocations per request. async_clients_scaling_bench.cpp measures
// the clients' scaling without the host stand-ins' global locks.
#include "AsyncBench.h"

namespace {

BENCHMARK_TEMPLATE(BM_RoundTripInline, RawUnpack);
BENCHMARK_TEMPLATE(BM_RoundTripInline, Raw2Jpeg);
BENCHMARK_TEMPLATE(BM_RoundTripInline, IFE);
BENCHMARK_TEMPLATE(BM_RoundTripInline, IPEStreaming);

// Throughput: every thread its own client, completions inside the engine
// call; items per second over wall time. Once with the stand-in as it is
// (its one lock serialises every call), once with its lock-free path, which
// leaves the clients and the host buffer lookup.
#define RP_THROUGHPUT(bench, kind) \
	BENCHMARK_TEMPLATE(bench, kind)->Threads(1)->Threads(2)->Threads(4)->UseRealTime()
RP_THROUGHPUT(BM_RoundTripInline, RawUnpack);
RP_THROUGHPUT(BM_RoundTripInline, Raw2Jpeg);
RP_THROUGHPUT(BM_RoundTripInline, IFE);
RP_THROUGHPUT(BM_RoundTripInline, IPEStreaming);
RP_THROUGHPUT(BM_RoundTripLockFreeEngine, RawUnpack);
RP_THROUGHPUT(BM_RoundTripLockFreeEngine, Raw2Jpeg);
RP_THROUGHPUT(BM_RoundTripLockFreeEngine, IFE);
RP_THROUGHPUT(BM_RoundTripLockFreeEngine, IPEStreaming);

// Last: once the stand-in's completion threads run, every delivery wakes
// them (one condition variable for everything), which slows the inline
// cases measured after it.
BENCHMARK_TEMPLATE(BM_RoundTripDeferred, RawUnpack)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RoundTripDeferred, Raw2Jpeg)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RoundTripDeferred, IFE)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RoundTripDeferred, IPEStreaming)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
