// How the asynchronous clients scale on their own: N threads, each with a
// client of its own, against the engine stand-in's lock-free path, with
// log lines stopped before formatting, and with the host buffer lookup
// replaced for this program by a lock-free one (the host stand-in keeps a
// global lock and a registry). What is left is the clients' own work: the
// record, its lists, the map, the completion.
#include "AsyncBench.h"

#include "NativeHandleLookup.h"

namespace {
unsigned char sNativeHandle[64];
} // namespace

// The program's own definitions take the place of the host stand-in's.
void* ZoZoviru::CameraBufferGrallocMgr::GetNativeHandle(void*, std::string)
{
	return sNativeHandle;
}

int ZoZoviru::CameraBufferGrallocMgr::GetNativeHandle(void*, ClientParams& params, std::string)
{
	*params.ppHandle = sNativeHandle;
	*params.pHandleInfo0 = sizeof(sNativeHandle);
	*params.pHandleInfo1 = 0;
	return 0;
}

namespace {

#define RP_SCALING(kind) \
	BENCHMARK_TEMPLATE(BM_RoundTripLockFreeEngine, kind)->Threads(1)->Threads(2)->Threads(4)->UseRealTime()
RP_SCALING(RawUnpack);
RP_SCALING(Raw2Jpeg);
RP_SCALING(IFE);
RP_SCALING(IPEStreaming);

} // namespace

BENCHMARK_MAIN();
