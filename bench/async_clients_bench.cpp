// The asynchronous clients' request round trip (submit to the caller's
// completion, record released) against the no-op engine stand-in, with the
// completion inside the engine call and on one of the stand-in's threads,
// each with logging at the default level (/silenced:0: the lines a device
// log keeps are formatted, then dropped) and silenced (/silenced:1);
// throughput of 1, 2 and 4 threads each driving a client of its own; and
// heap allocations per request. async_clients_scaling_bench.cpp measures
// the clients' scaling without the host stand-ins' global locks.
#include "AsyncBench.h"

namespace {

#define RP_BOTH_LOGGINGS(bench, kind) \
	BENCHMARK_TEMPLATE(bench, kind)->ArgName("silenced")->Arg(0)->Arg(1)
RP_BOTH_LOGGINGS(BM_RoundTripInline, RawUnpack);
RP_BOTH_LOGGINGS(BM_RoundTripInline, Raw2Jpeg);
RP_BOTH_LOGGINGS(BM_RoundTripInline, IFE);
RP_BOTH_LOGGINGS(BM_RoundTripInline, IPEStreaming);

// Throughput: every thread its own client, completions inside the engine
// call; items per second over wall time. Once with the stand-in as it is
// (its one lock serialises every call), once with its lock-free path, which
// leaves the clients and the host buffer lookup.
#define RP_THROUGHPUT(bench, kind) \
	BENCHMARK_TEMPLATE(bench, kind)->Arg(0)->Threads(1)->Threads(2)->Threads(4)->UseRealTime()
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
RP_BOTH_LOGGINGS(BM_RoundTripDeferred, RawUnpack)->UseRealTime();
RP_BOTH_LOGGINGS(BM_RoundTripDeferred, Raw2Jpeg)->UseRealTime();
RP_BOTH_LOGGINGS(BM_RoundTripDeferred, IFE)->UseRealTime();
RP_BOTH_LOGGINGS(BM_RoundTripDeferred, IPEStreaming)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
