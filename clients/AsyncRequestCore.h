// What the four asynchronous clients (RAW unpack, RAW to JPEG, offline IFE,
// IPE streaming) share: the engine session that the first request opens and
// the client keeps, the request records kept in flight under the caller's
// frame number until their completion. The building
// blocks of a request record are in RequestBuilder.h, shared with the
// synchronous clients. Each client keeps its own record layout, session
// description and log lines.
//
// One request's life (caller's thread on the left, engine's on the right):
//
//   Process(info)                       refused at once (kStatusRefused or
//     | this thread inside this client's  kStatusUnavailable, one line) when
//     | submission already?  ---------->  a completion calls its own client
//     | lock mProcessMutex (held to the end of Process)
//     | check info; frameNum in flight?  -> refused, nothing kept
//     | EnsureSession: open the client's session if it has none
//     | prepare(): every allocation of the request      -> on a refusal:
//     |   record (NewRequestRecord: record + trace        kStatusUnavailable
//     |   cookie, one block), buffer entries, cb,         or kStatusRefused,
//     |   in-flight map entry                             nothing kept
//     v
//   Submit                               [nothing below allocates or fails]
//     | PutInFlight: cookie = trace's Submitted(frameNum);
//     |   entry into mPostprocSessionParamsMap (mMapMutex)     IN FLIGHT
//     | SubmittingThreads::Scope links itself on this stack
//     | engine Process(session, record) --------------+
//     |                                               |  cb(frameNum), now
//     |                                               |  or later, on any
//     | Scope unlinks                                 v  thread
//     v                               completion (the record's cb):
//   Process returns kStatusOk           Release: take the record out of the
//   (mProcessMutex unlocked)              map under mMapMutex, keep its
//                                         cookie, let the record go      RELEASED
//                                       caller's completion (no lock held)
//                                       trace Completion: Finished(cookie)
//                                                                        DONE
//
// Destroy / Stop instead: EndSession (the engine runs no more cb of it),
// then TakeAll empties the map and finishes each taken request's cookie.
// Exactly one of Release and TakeAll takes a record out of the map, and
// whoever does ends its trace slice: each slice ends once, with its own
// request.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "Assert.h"
#include "EngineFailure.h"
#include "Log.h"
#include "PostprocAdapter.h"
#include "PostprocRecords.h"
#include "OutOfMemory.h"
#include "RawClientLog.h"
#include "trace/RequestTrace.h"
#include "ResourcepoolUtils.h"
#include "SubmittingThreads.h"
#include "ThreadAnnotations.h"

namespace rp {

using InFlightMap = std::map<int, std::shared_ptr<PostprocProcessParams>>;

// What an asynchronous request keeps beside its engine record, in the same
// allocation: the record's layout is the engine's, and its completion
// function has no room to spare (it fits the std::function's own storage
// on the target). The engine sees only the record part.
struct InFlightRecord : PostprocProcessParams {
	// Taken when the request goes in flight; ended by whoever takes the
	// record out of the client's map.
	RequestTrace::Cookie traceCookie = RequestTrace::kUntraced;
};

// A request record under shared ownership, zero in every byte but its
// objects: one allocation for the record, what is kept beside it
// (InFlightRecord) and the reference count, with room for one input and
// `outputs` output entries. Every record a client keeps in flight is made
// here. Throws std::bad_alloc.
std::shared_ptr<PostprocProcessParams> NewRequestRecord(size_t outputs);

// The trace cookie kept beside a record made by NewRequestRecord.
inline RequestTrace::Cookie& TraceCookieOf(PostprocProcessParams& record)
{
	return static_cast<InFlightRecord&>(record).traceCookie;
}

// The map entry that keeps `record` in flight under `frameNum`, made before
// the client's map is touched, so that entering it cannot fail. Throws
// std::bad_alloc.
InFlightMap::node_type NewInFlightEntry(int frameNum, std::shared_ptr<PostprocProcessParams> record);

// How a submission went.
enum class SubmitOutcome {
	Submitted,   // handed to the engine
	NoSession,   // no engine session could be opened; nothing happened
	OutOfMemory, // memory was refused before the engine saw the request
};

// A kind without a private block for the engine.
struct NoPrivateBlock {
};

// A request with everything it needs allocated, ready for the engine: the
// record, its in-flight entry (none when the request is not kept in flight)
// and the private block that the record points at during the engine call.
template <typename Block>
struct ReadyRequest {
	std::shared_ptr<PostprocProcessParams> record;
	InFlightMap::node_type inFlightEntry;
	Block block{};
};

// Calls a caller's completion function unless it is empty, as the span
// "caller's completion" inside the library's own. What it throws is the
// caller's: caught here, one error line, and neither let into the engine's
// code nor taken for the library's own failure.
template <typename Function, typename... Args>
inline void CallCompletion(const char* tag, const char* function, const Function& completion,
			   Args... args) noexcept
{
	TraceSpan span("caller's completion", TraceSpan::kNested);
	if (!completion)
		return;
	try {
		completion(args...);
	} catch (...) {
		RP_LOG(kLogError, tag, "%s: the caller's completion function threw; ignored", function);
	}
}

// Works on a client's own mPostprocHandle, mMapMutex and
// mPostprocSessionParamsMap, which each client kind lays out in the order
// its callers know; the client befriends it.
template <typename Client>
class AsyncRequestCore
{
public:
	// Opens the client's session from describe() unless it has one. True
	// when a session is open afterwards; after a failure the next request
	// tries again.
	// When memory to open it is refused, *memoryRefused is set.
	template <typename Describe>
	static bool EnsureSession(Client& client, Describe describe, bool* memoryRefused)
	{
		if (!client.mPostprocHandle) {
			PostprocSessionParams session = describe();
			client.mPostprocHandle =
				PostprocAdapter::GetInstance().Create(&session, memoryRefused);
		}
		return client.mPostprocHandle != nullptr;
	}

	// Ends the session, if one is open: release, then destroy. Afterwards
	// the engine runs no completion of it.
	static void EndSession(Client& client)
	{
		if (!client.mPostprocHandle)
			return;
		PostprocAdapter::GetInstance().EndSession(client.mPostprocHandle);
		client.mPostprocHandle = nullptr;
	}

	// A second record under the same frame number would push the first out
	// of the map while the engine may still use it, so callers refuse it.
	static bool IsInFlight(Client& client, int frameNum) EXCLUDES(client.mMapMutex)
	{
		std::lock_guard<std::mutex> lock(client.mMapMutex);
		return client.mPostprocSessionParamsMap.count(frameNum) != 0;
	}

	// True, with the kind's error line written, when the calling thread
	// runs a completion that the engine called from inside a submission to
	// this same client: the submission holds mProcessMutex, so a nested
	// Process would wait for it forever.
	static bool CalledFromOwnCompletion(const Client& client, const char* tag, const char* function)
	{
		if (!SubmittingThreads::IsSubmitting(&client))
			return false;
		LogCalledFromOwnCompletion(tag, function);
		return true;
	}

	// Opens the session if need be, then runs prepare(), which makes every
	// allocation of the request (a refusal throws from there) and returns
	// the ReadyRequest; then hands it to the engine. Only prepare() is
	// inside the try: nothing the engine call or a completion run inside it
	// throws is taken for a refused allocation. When memory is refused, a
	// session that this very call opened is ended again (nobody else has
	// seen it); one the client already held stays.
	template <typename Describe, typename Prepare>
	static SubmitOutcome OpenAndSubmit(Client& client, Describe describe, Prepare prepare,
					   const char* tag, const char* function)
	{
		bool opensSession = !client.mPostprocHandle;
		bool memoryRefused = false;
		if (!EnsureSession(client, describe, &memoryRefused))
			return memoryRefused ? SubmitOutcome::OutOfMemory : SubmitOutcome::NoSession;
		std::optional<std::invoke_result_t<Prepare>> ready;
		try {
			ready.emplace(prepare());
		} catch (const std::bad_alloc&) {
			if (opensSession)
				EndSession(client);
			return SubmitOutcome::OutOfMemory;
		}
		Submit(client, *ready, tag, function);
		return SubmitOutcome::Submitted;
	}

	// Hands the record to the engine. With an entry, the record goes into
	// the map first, so that a completion arriving at once, even inside the
	// engine call, finds it; without one, it lives only until the engine
	// call returns. Allocates nothing. When the engine's own result is a
	// failure, one error line in `tag` says so; the request stays in flight
	// all the same, as the engine completes every request it is given.
	template <typename Block>
	static void Submit(Client& client, ReadyRequest<Block>& ready, const char* tag,
			   const char* function) EXCLUDES(client.mMapMutex)
	{
		// Only a request whose session is open is prepared.
		RP_ASSERT(client.mPostprocHandle);
		if constexpr (!std::is_same_v<Block, NoPrivateBlock>)
			ready.record->privateData = &ready.block;
		const int32_t frameNum = ready.record->frameNum;
		if (ready.inFlightEntry) {
			PutInFlight(client, ready.inFlightEntry);
		}
		// cppcheck-suppress unreadVariable ; held for its scope only
		SubmittingThreads::Scope submitting(&client);
		EngineFailedFrame(tag, function, frameNum,
				  PostprocAdapter::GetInstance().Process(client.mPostprocHandle,
									 ready.record.get()));
	}

	// A completion's release of its record, kept under `frameNum`. The
	// record may be the last owner of the completion function that is
	// running, so it is let go only after the lock, and the caller uses
	// nothing of its function object afterwards. Returns the cookie of the
	// request's trace slice, which the caller ends once its caller has
	// heard of the request; kUntraced when nothing was in flight under
	// the number (a number the client never sent, or a request that the
	// end of the client took out of flight, and finished, already).
	static RequestTrace::Cookie Release(Client& client, int frameNum) EXCLUDES(client.mMapMutex)
	{
		std::shared_ptr<PostprocProcessParams> released;
		{
			std::lock_guard<std::mutex> lock(client.mMapMutex);
			auto it = client.mPostprocSessionParamsMap.find(frameNum);
			if (it == client.mPostprocSessionParamsMap.end())
				return RequestTrace::kUntraced;
			released = std::move(it->second);
			client.mPostprocSessionParamsMap.erase(it);
		}
		RP_ASSERT(released);
		const RequestTrace::Cookie cookie = TraceCookieOf(*released);
		released.reset();
		return cookie;
	}

	// Empties the map; the records go when the caller drops the result,
	// with no client lock held (their captured requests may run the
	// caller's destructors).
	static InFlightMap TakeAll(Client& client) EXCLUDES(client.mMapMutex)
	{
		InFlightMap taken;
		{
			std::lock_guard<std::mutex> lock(client.mMapMutex);
			taken.swap(client.mPostprocSessionParamsMap);
		}
		// Requests that never came back leave the trace here.
		for (const auto& entry : taken)
			RequestTraceFor(&client).Finished(TraceCookieOf(*entry.second));
		return taken;
	}

	// The steps the two RAW kinds (unpack, to JPEG) take alike; their
	// clients also keep mName, mInitArg, mDumpEnable, mProcessMutex,
	// mDestroyMutex and mDestroyed, and each passes its own lines.

	// 0, or 2 with nothing changed when the name cannot be copied.
	template <typename Info>
	static int InitRaw(Client& client, int value, const std::string& name,
			   const RawClientLog<Info>& log)
	{
		if (!CopyName(client.mName, name)) {
			log.outOfMemory("Init");
			return kStatusRefused;
		}
		client.mInitArg = value;
		client.mDumpEnable = ResourcepoolUtils::ReadNumericDumpSwitch();
		client.mDestroyed = false;
		log.destroyedFlag(false, &client.mDestroyed);
		return kStatusOk;
	}

	// Checks the request and opens the session if need be, then hands the
	// request to the client's ProcessPostproc. 0, or 2 when refused (also
	// when memory is refused: one error line, nothing entered or sent).
	template <typename Info, typename Describe>
	static int ProcessRaw(Client& client, const std::shared_ptr<Info>& info,
			      const RawClientLog<Info>& log, Describe describe)
		EXCLUDES(client.mProcessMutex, client.mMapMutex)
	{
		if (CalledFromOwnCompletion(client, log.tag, "Process"))
			return kStatusRefused;
		std::lock_guard<std::mutex> lock(client.mProcessMutex);
		if (!info) {
			log.nullRequest();
			return kStatusRefused;
		}
		log.request(*info);
		if (!IsValidRaw(*info)) {
			log.invalidRequest();
			return kStatusRefused;
		}
		// Only requests with a completion function are kept in flight.
		if (info->callback && IsInFlight(client, info->frameNum)) {
			log.frameNumInFlight(info->frameNum);
			return kStatusRefused;
		}
		// The analysis does not follow into lambdas; this one runs right
		// here, under the lock above.
		auto prepare = [&client, &info]() NO_THREAD_SAFETY_ANALYSIS {
			return client.ProcessPostproc(info);
		};
		SubmitOutcome outcome = OpenAndSubmit(
			client, [&info, describe] { return describe(*info); }, prepare, log.tag,
			"Process");
		if (outcome == SubmitOutcome::OutOfMemory)
			log.outOfMemory("Process");
		return outcome == SubmitOutcome::Submitted ? kStatusOk : kStatusRefused;
	}

	// Marks the client destroyed, so that completions still to come are
	// dropped, then ends the session and drops the records in flight.
	// (mDestroyMutex is not named in the annotation: the other kinds have
	// none, and the annotation is read with the class. The client's own
	// Destroy carries it.)
	template <typename Info>
	static void DestroyRaw(Client& client, const RawClientLog<Info>& log)
		EXCLUDES(client.mMapMutex)
	{
		log.destroyEnter();
		{
			std::lock_guard<std::mutex> lock(client.mDestroyMutex);
			client.mDestroyed = true;
		}
		log.destroyed(&client.mDestroyed);
		client.mDumpEnable = 0;
		EndSession(client);
		InFlightMap dropped = TakeAll(client);
		log.droppedRecords(dropped.size());
	}

	// A completion's first step: true, with the lines written, when the
	// client has been destroyed and the completion is to be dropped.
	template <typename Info>
	static bool DroppedAfterDestroy(Client& client, const RawClientLog<Info>& log)
	{
		bool destroyed = client.mDestroyed;
		log.destroyedFlag(destroyed, &client.mDestroyed);
		if (destroyed)
			log.completionDropped();
		return destroyed;
	}

private:
	// Puts the request in flight: its trace slice begins, and its record
	// goes into the map under the caller's frame number. Allocates nothing:
	// the entry was made beforehand.
	static void PutInFlight(Client& client, InFlightMap::node_type& entry)
		EXCLUDES(client.mMapMutex)
	{
		TraceCookieOf(*entry.mapped()) = RequestTraceFor(&client).Submitted(entry.key());
		std::lock_guard<std::mutex> lock(client.mMapMutex);
		auto entered = client.mPostprocSessionParamsMap.insert(std::move(entry));
		// The caller refused a number in flight under mProcessMutex, and
		// only a submission enters records.
		RP_ASSERT(entered.inserted);
		if (entered.inserted)
			return;
		// Should one be there all the same, the new record replaces it,
		// as it always has, and the old one's slice ends.
		RequestTraceFor(&client).Finished(TraceCookieOf(*entered.position->second));
		entered.position->second = std::move(entered.node.mapped());
	}

	// Sizes at least 1 and both buffers given.
	template <typename Info>
	static bool IsValidRaw(const Info& info)
	{
		return info.srcWidth >= 1 && info.srcHeight >= 1 && info.srcSize >= 1 &&
		       info.dstAddr && info.srcAddr && info.dstStride >= 1;
	}
};

} // namespace rp
