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

// Counted before the slot is taken, so that a finish never finds a taken
// slot with the count still at 0.
void RequestTrace::Begin(const void* client, int frameNum)
{
	int32_t inFlight = mInFlight.fetch_add(1, std::memory_order_relaxed) + 1;
	int cookie = Claim(client, frameNum);
	if (cookie < 0) {
		mInFlight.fetch_sub(1, std::memory_order_relaxed);
		return;
	}
	Emit(true, frameNum, cookie, inFlight);
}

void RequestTrace::End(const void* client, int frameNum)
{
	int cookie = Free(client, frameNum);
	if (cookie < 0)
		return;
	int32_t inFlight = mInFlight.fetch_sub(1, std::memory_order_relaxed) - 1;
	Emit(false, frameNum, cookie, inFlight);
}

// The first free slot, or -1 when all are taken.
int RequestTrace::Claim(const void* client, int frameNum)
{
	for (int i = 0; i < kSlots; i++) {
		Slot& slot = mSlots[i];
		uint32_t expected = kFree;
		if (!slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire))
			continue;
		slot.client.store(client, std::memory_order_relaxed);
		slot.frameNum.store(frameNum, std::memory_order_relaxed);
		slot.state.store(kInFlight, std::memory_order_release);
		int used = mSlotsUsed.load(std::memory_order_relaxed);
		while (used <= i &&
		       !mSlotsUsed.compare_exchange_weak(used, i + 1, std::memory_order_relaxed)) {
		}
		return i;
	}
	return -1;
}

// The slot of `client`'s request `frameNum`, freed; -1 when it has none.
int RequestTrace::Free(const void* client, int frameNum)
{
	int used = mSlotsUsed.load(std::memory_order_relaxed);
	for (int i = 0; i < used; i++) {
		Slot& slot = mSlots[i];
		if (slot.state.load(std::memory_order_acquire) != kInFlight ||
		    slot.client.load(std::memory_order_relaxed) != client ||
		    slot.frameNum.load(std::memory_order_relaxed) != frameNum)
			continue;
		uint32_t expected = kInFlight;
		if (!slot.state.compare_exchange_strong(expected, kEmptying, std::memory_order_acquire))
			continue;
		// Freed and taken again between the look and the claim: not ours.
		if (slot.client.load(std::memory_order_relaxed) != client ||
		    slot.frameNum.load(std::memory_order_relaxed) != frameNum) {
			slot.state.store(kInFlight, std::memory_order_release);
			continue;
		}
		slot.state.store(kFree, std::memory_order_release);
		return i;
	}
	return -1;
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
	// Begin and end must build the same name and pass the same cookie, or the slice would not
	// close.
	name.Add(mKind).Add(" frame ").Add(frameNum);
	if (begins)
		atrace_async_begin(ATRACE_TAG_CAMERA, name.Text(), cookie);
	else
		atrace_async_end(ATRACE_TAG_CAMERA, name.Text(), cookie);
	atrace_int(ATRACE_TAG_CAMERA, mCounter, inFlight);
#endif
}

} // namespace rp
