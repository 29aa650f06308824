#include "RequestTrace.h"

#include "TraceName.h"
#include "TraceSpan.h"

namespace rp {

namespace {

// Constant-initialised: usable from the first static constructor on, and
// never destroyed before a late completion.
RequestTrace gRawUnpackRequests("RawUnpack", "RawUnpack in flight");
RequestTrace gRaw2JpegRequests("Raw2Jpeg", "Raw2Jpeg in flight");
RequestTrace gIfeRequests("IFE", "IFE in flight");
RequestTrace gIpeStreamingRequests("IPEStreaming", "IPEStreaming in flight");

} // namespace

RequestTrace& RequestTraceFor(const RawUnpackClient*)
{
	return gRawUnpackRequests;
}

RequestTrace& RequestTraceFor(const Raw2JpegClient*)
{
	return gRaw2JpegRequests;
}

RequestTrace& RequestTraceFor(const IFEClient*)
{
	return gIfeRequests;
}

RequestTrace& RequestTraceFor(const IPEStreamingClient*)
{
	return gIpeStreamingRequests;
}

void RequestTrace::BeginIfTraced(const void* client, int frameNum)
{
	if (!CameraTraceOn())
		return;
	std::lock_guard<std::mutex> lock(mMutex);
	int cookie = 0;
	while (cookie < kSlots && mSlots[cookie].taken)
		cookie++;
	if (cookie == kSlots)
		return;
	mSlots[cookie] = { client, frameNum, true };
	if (cookie >= mSlotsUsed)
		mSlotsUsed = cookie + 1;
	int32_t inFlight = mInFlight.load(std::memory_order_relaxed) + 1;
	mInFlight.store(inFlight, std::memory_order_relaxed);
	Emit(true, frameNum, cookie, inFlight);
}

void RequestTrace::End(const void* client, int frameNum)
{
	std::lock_guard<std::mutex> lock(mMutex);
	for (int cookie = 0; cookie < mSlotsUsed; cookie++) {
		Slot& slot = mSlots[cookie];
		if (!slot.taken || slot.client != client || slot.frameNum != frameNum)
			continue;
		slot.taken = false;
		int32_t inFlight = mInFlight.load(std::memory_order_relaxed) - 1;
		mInFlight.store(inFlight, std::memory_order_relaxed);
		Emit(false, frameNum, cookie, inFlight);
		return;
	}
}

void RequestTrace::Emit(bool begins, int frameNum, int cookie, int32_t inFlight) const
{
#ifdef RP_NO_TRACE_POINTS
	static_cast<void>(begins);
	static_cast<void>(frameNum);
	static_cast<void>(cookie);
	static_cast<void>(inFlight);
#else
	TraceName name;
	name.Add(mKind).Add(" frame ").Add(frameNum);
	if (begins)
		atrace_async_begin(ATRACE_TAG_CAMERA, name.Text(), cookie);
	else
		atrace_async_end(ATRACE_TAG_CAMERA, name.Text(), cookie);
	atrace_int(ATRACE_TAG_CAMERA, mCounter, inFlight);
#endif
}

} // namespace rp
