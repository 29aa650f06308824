// The trace of one asynchronous request kind (RAW unpack, RAW to JPEG,
// offline IFE, IPE streaming): an asynchronous slice per request, from its
// submission until its completion has come back to the caller, named
// "<kind> frame <caller's frame number>"; and the counter "<kind> in
// flight", the kind's traced requests between the two.
//
// A request's identity in the trace is its cookie, taken at submission and
// kept with the request in flight (beside its record, see
// AsyncRequestCore.h); whoever takes the record out of flight (its
// completion, or the end of the client) ends exactly that slice, by the
// cookie: never found again by client and frame number, which the caller
// may reuse while the request is in flight. A cookie is the slot the
// request holds in the kind's table, so cookies are unique among the
// kind's requests in flight even when two clients use the same frame
// numbers. At most kSlots requests of a kind are traced at once; further
// ones go untraced (and uncounted) until a slot is free.
//
// Tracing off, a submission costs one load of the traced spans' count (see
// TraceSpan.h) and a finish one comparison of the request's cookie: no
// allocation, lock or system call. While traced requests come and go the
// kind's table is changed under a lock of its own. A request submitted
// while tracing was off is never traced.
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
	// A traced request's slot in the table, or kUntraced.
	using Cookie = int32_t;
	static constexpr Cookie kUntraced = -1;
	static constexpr int kSlots = 1024;

	RequestTrace(const char* kind, const char* counter);

	RequestTrace(const RequestTrace&) = delete;
	RequestTrace& operator=(const RequestTrace&) = delete;

	// A request under the caller's `frameNum` goes in flight: traced
	// inside a traced span (its submission's operation), as a nested trace
	// point is. The cookie goes with the request until Finished.
	Cookie Submitted(int frameNum)
	{
		if (TracedSpanOpen())
			return BeginIfTraced(frameNum);
		return kUntraced;
	}

	// The request of `cookie` has come back to its caller, or was dropped:
	// its slice ends. Nothing for a request whose submission was not
	// traced. Called once per cookie, by whoever took the request out of
	// flight.
	void Finished(Cookie cookie)
	{
		if (kTracePointsBuilt && __builtin_expect(cookie != kUntraced, 0))
			End(cookie);
	}

	// Finishes a request when it goes out of scope: made just before a
	// completion calls its caller, it ends the slice once the caller's
	// function has returned.
	class Completion
	{
	public:
		Completion(RequestTrace& trace, Cookie cookie) : mTrace(trace), mCookie(cookie) {}
		~Completion() { mTrace.Finished(mCookie); }

		Completion(const Completion&) = delete;
		Completion& operator=(const Completion&) = delete;

	private:
		RequestTrace& mTrace;
		const Cookie mCookie;
	};

private:
	// A slot of the table: a traced request in flight, or a free slot in
	// the list of free ones.
	struct Slot {
		int frameNum = 0;
		bool taken = false;
		Cookie nextFree = kUntraced;
	};

	// Out of line and cold, as a span's traced work is (TraceSpan.h).
	// Begins the request's slice if the platform traces.
	[[gnu::cold, gnu::noinline]] Cookie BeginIfTraced(int frameNum) EXCLUDES(mMutex);
	[[gnu::cold, gnu::noinline]] void End(Cookie cookie) EXCLUDES(mMutex);
	void Emit(bool begins, int frameNum, Cookie cookie, int32_t inFlight) const;

	const char* mKind;
	const char* mCounter;
	// Taken only while tracing: orders each kind's slot changes and their
	// events, so that a slot's end is in the trace before the slot is
	// taken again and the counter's last value is its final one.
	std::mutex mMutex;
	int32_t mInFlight GUARDED_BY(mMutex) = 0;
	Cookie mFirstFree GUARDED_BY(mMutex) = 0;
	Slot mSlots[kSlots] GUARDED_BY(mMutex);
};

// Each asynchronous kind's trace, found by its client's type. Never
// destroyed: a completion may come late, after the exit-time destructors
// have begun.
RequestTrace& RequestTraceFor(const RawUnpackClient*);
RequestTrace& RequestTraceFor(const Raw2JpegClient*);
RequestTrace& RequestTraceFor(const IFEClient*);
RequestTrace& RequestTraceFor(const IPEStreamingClient*);

} // namespace rp
