#include "RequestTrace.h"

#include "Assert.h"
#include "NeverDestroyed.h"
#include "TraceName.h"
#include "TraceSpan.h"

namespace rp {

namespace {

// Built at load, before any client can exist, and never destroyed (nor
// their mutexes), so that a completion that arrives while or after the
// exit-time destructors run still finds them.
NeverDestroyed<RequestTrace> gRawUnpackRequests("RawUnpack", "RawUnpack in flight");
NeverDestroyed<RequestTrace> gRaw2JpegRequests("Raw2Jpeg", "Raw2Jpeg in flight");
NeverDestroyed<RequestTrace> gIfeRequests("IFE", "IFE in flight");
NeverDestroyed<RequestTrace> gIpeStreamingRequests("IPEStreaming", "IPEStreaming in flight");

} // namespace

RequestTrace& RequestTraceFor(const RawUnpackClient*)
{
	return gRawUnpackRequests.get();
}

RequestTrace& RequestTraceFor(const Raw2JpegClient*)
{
	return gRaw2JpegRequests.get();
}

RequestTrace& RequestTraceFor(const IFEClient*)
{
	return gIfeRequests.get();
}

RequestTrace& RequestTraceFor(const IPEStreamingClient*)
{
	return gIpeStreamingRequests.get();
}

RequestTrace::RequestTrace(const char* kind, const char* counter) : mKind(kind), mCounter(counter)
{
	// Every slot free, the lowest first. Nobody else sees the table yet.
	std::lock_guard<std::mutex> lock(mMutex);
	for (Cookie cookie = 0; cookie < kSlots; cookie++)
		mSlots[cookie].nextFree = cookie + 1 < kSlots ? cookie + 1 : kUntraced;
	mFirstFree = 0;
}

RequestTrace::Cookie RequestTrace::BeginIfTraced(int frameNum)
{
	if (!CameraTraceOn())
		return kUntraced;
	std::lock_guard<std::mutex> lock(mMutex);
	const Cookie cookie = mFirstFree;
	if (cookie == kUntraced)
		return kUntraced;
	Slot& slot = mSlots[cookie];
	RP_ASSERT(!slot.taken);
	mFirstFree = slot.nextFree;
	slot = { frameNum, true, kUntraced };
	mInFlight++;
	Emit(true, frameNum, cookie, mInFlight);
	return cookie;
}

void RequestTrace::End(Cookie cookie)
{
	std::lock_guard<std::mutex> lock(mMutex);
	// A cookie is finished once, by whoever took its request out of flight.
	RP_ASSERT(cookie >= 0 && cookie < kSlots && mSlots[cookie].taken);
	if (cookie < 0 || cookie >= kSlots || !mSlots[cookie].taken)
		return;
	Slot& slot = mSlots[cookie];
	slot.taken = false;
	slot.nextFree = mFirstFree;
	mFirstFree = cookie;
	RP_ASSERT(mInFlight > 0);
	mInFlight--;
	Emit(false, slot.frameNum, cookie, mInFlight);
}

void RequestTrace::Emit(bool begins, int frameNum, Cookie cookie, int32_t inFlight) const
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
