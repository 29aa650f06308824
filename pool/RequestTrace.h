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
// a slot is free. Tracing off, a submission costs the platform's enabled
// check and a finish one load of the counter: no allocation, lock or
// system call. A request submitted while tracing was off is never traced.
#pragma once

#include <atomic>
#include <cstdint>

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

	// `client`'s request under the caller's `frameNum` goes in flight.
	void Submitted(const void* client, int frameNum)
	{
		if (CameraTraceOn())
			Begin(client, frameNum);
	}

	// That request has come back to its caller, or was dropped: its slice
	// ends. Nothing for a request whose submission was not traced. The
	// client is only compared, never used: it may be gone.
	void Finished(const void* client, int frameNum)
	{
		if (kTracePointsBuilt && mInFlight.load(std::memory_order_relaxed) != 0)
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
	enum SlotState : uint32_t { kFree, kFilling, kInFlight, kEmptying };

	struct Slot {
		std::atomic<uint32_t> state{ kFree };
		std::atomic<const void*> client{ nullptr };
		std::atomic<int> frameNum{ 0 };
	};

	void Begin(const void* client, int frameNum);
	void End(const void* client, int frameNum);
	int Claim(const void* client, int frameNum);
	int Free(const void* client, int frameNum);
	void Emit(bool begins, int frameNum, int cookie, int32_t inFlight) const;

	const char* mKind;
	const char* mCounter;
	std::atomic<int32_t> mInFlight{ 0 };
	std::atomic<int> mSlotsUsed{ 0 }; // no slot at or above is or was taken
	Slot mSlots[kSlots];
};

// Each asynchronous kind's trace, found by its client's type.
RequestTrace& RequestTraceFor(const RawUnpackClient*);
RequestTrace& RequestTraceFor(const Raw2JpegClient*);
RequestTrace& RequestTraceFor(const IFEClient*);
RequestTrace& RequestTraceFor(const IPEStreamingClient*);

} // namespace rp
