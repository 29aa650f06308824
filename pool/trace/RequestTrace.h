// The trace of one asynchronous request kind (RAW unpack, RAW to JPEG,
// offline IFE, IPE streaming): an asynchronous slice per request, from its
// submission until its completion has come back to the caller, named
// "<kind> frame <caller's frame number>"; and the counter "<kind> in
// flight", the kind's traced requests between the two.
//
// A slice's cookie is the slot the request holds in the kind's table while
// in flight, so cookies are unique among the kind's requests in flight even
// when two clients use the same frame numbers. At most kSlots requests of a
// kind are traced at once; further ones go untraced (and uncounted) until
// a slot is free. Tracing off, a submission costs one load of the traced
// spans' count (see TraceSpan.h) and a finish one load of the kind's
// count: no allocation, lock or system call. While traced requests are in flight the kind's table is changed
// under a lock of its own. A request submitted while tracing was off is
// never traced.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ThreadAnnotations.h"
#include "TraceSpan.h"

class RawUnpackClient;
class Raw2JpegClient;
class IFEClient;
class IPEStreamingClient;

namespace rp {

class RequestTrace
{
public:
	static constexpr int kSlots = 1024;

	constexpr RequestTrace(const char* kind, const char* counter)
		: mKind(kind), mCounter(counter)
	{
	}

	RequestTrace(const RequestTrace&) = delete;
	RequestTrace& operator=(const RequestTrace&) = delete;

	// `client`'s request under the caller's `frameNum` goes in flight:
	// traced inside a traced span (its submission's operation), as a nested
	// trace point is.
	void Submitted(const void* client, int frameNum)
	{
		if (TracedSpanOpen())
			BeginIfTraced(client, frameNum);
	}

	// That request has come back to its caller, or was dropped: its slice
	// ends. Nothing for a request whose submission was not traced. The
	// client is only compared, never used: it may be gone.
	void Finished(const void* client, int frameNum)
	{
		if (kTracePointsBuilt &&
		    __builtin_expect(mInFlight.load(std::memory_order_relaxed) != 0, 0))
			End(client, frameNum);
	}

	// Finishes a request when it goes out of scope: made just before a
	// completion calls its caller, it ends the slice once the caller's
	// function has returned.
	class Completion
	{
	public:
		Completion(RequestTrace& trace, const void* client, int frameNum)
			: mTrace(trace), mClient(client), mFrameNum(frameNum)
		{
		}
		~Completion() { mTrace.Finished(mClient, mFrameNum); }

		Completion(const Completion&) = delete;
		Completion& operator=(const Completion&) = delete;

	private:
		RequestTrace& mTrace;
		const void* mClient;
		int mFrameNum;
	};

private:
	// A traced request in flight: its slot number is its cookie.
	struct Slot {
		const void* client = nullptr;
		int frameNum = 0;
		bool taken = false;
	};

	// Out of line and cold, as a span's traced work is (TraceSpan.h).
	// Begins the request's slice if the platform traces.
	[[gnu::cold, gnu::noinline]] void BeginIfTraced(const void* client, int frameNum)
		EXCLUDES(mMutex);
	[[gnu::cold, gnu::noinline]] void End(const void* client, int frameNum) EXCLUDES(mMutex);
	void Emit(bool begins, int frameNum, int cookie, int32_t inFlight) const;

	const char* mKind;
	const char* mCounter;
	// Written under mMutex, read without it by the check of Finished.
	std::atomic<int32_t> mInFlight{ 0 };
	// Taken only while tracing: orders each kind's slot changes and their
	// events, so that a slot's end is in the trace before the slot is
	// taken again and the counter's last value is its final one.
	std::mutex mMutex;
	int mSlotsUsed GUARDED_BY(mMutex) = 0; // no slot at or above is or was taken
	Slot mSlots[kSlots] GUARDED_BY(mMutex);
};

// Each asynchronous kind's trace, found by its client's type.
RequestTrace& RequestTraceFor(const RawUnpackClient*);
RequestTrace& RequestTraceFor(const Raw2JpegClient*);
RequestTrace& RequestTraceFor(const IFEClient*);
RequestTrace& RequestTraceFor(const IPEStreamingClient*);

} // namespace rp
