// One engine session as the library knows it: opened through the adapter,
// or the platform's own session handed in. Every place in the library that
// keeps the session between calls keeps this record (through a
// SessionHolder), never the bare handle, and the record knows each of
// them; so ending the session clears every copy before the engine is told,
// and no stored copy can outlive its session. An address the engine gives
// again belongs to a new record that no old copy reaches.
//
// A session's life, from its open through every place that holds it to its
// one end:
//
//   CameraPostProc_Create            SetPostprocHandle(P) of a kind
//   (through the adapter)            (the platform's own session P)
//          |                                  |
//          v                                  v
//   +--------------------------------------------------------------+
//   | Open: listed in the adapter's SessionRegistry                |
//   |   held by   0..n SessionHolders (the IPE reprocess kind's    |
//   |             and the ML AWB kind's stored session)            |
//   |   used by   0..n SessionUses (a request between taking the   |
//   |             session and the return of its engine call)       |
//   |   known to  the platform (platformKnows): handed to it by    |
//   |             HoldResourcePool, or handed in by it             |
//   +--------------------------------------------------------------+
//          |  the one end, by whichever path comes first: a kind's own
//          |  end (ML AWB after its request, IPE reprocess on a new image
//          |  configuration), ReleaseClientHandle under any name, an
//          |  asynchronous client's Destroy or Stop
//          v
//   +--------------------------------------------------------------+
//   | Ending: every holder cleared at once (no later request finds |
//   | it); the engine is told when the last use is given back, by  |
//   | that use: CameraPostProc_ReleaseResources, then _Destroy     |
//   +--------------------------------------------------------------+
//          |
//          v
//   Ended: a session the platform has a copy of and did not ask to end
//   stays listed, so that its copy coming back reaches the engine no
//   more (see SessionRegistry.h for how long); any other becomes a
//   spare, still known as ended until it is reused for a session opened.
//
// Records are made when a session opens or is handed in and are never
// freed by the process's adapter: ended ones are reused, so that a request
// that opens and ends a session allocates nothing once the process has seen
// as many sessions at once as it will.
#pragma once

#include <atomic>
#include <cstdint>

#include "PostprocRecords.h"

class SessionHolder;

struct SessionRecord {
	enum class State : uint8_t {
		Spare,  // holds no session
		Open,   // listed, may be held and used
		Ending, // claimed by its one end: no holder, no new use
		Ended,  // ended; the handle is remembered as ended
	};

	// Set in `uses` once the end is claimed; the low bits count the uses.
	static constexpr uint32_t kEndRequested = 1u << 31;

	// The fields but `uses` are guarded by the registry's lock; a use reads
	// `handle`, which does not change while any use is held.
	PostprocHandle handle = nullptr;
	State state = State::Spare;
	bool ours = false;          // opened through the adapter: counted as open
	bool platformKnows = false; // handed to or by the platform
	bool platformAsked = false; // its end came from the platform's release
	std::atomic<uint32_t> uses{ 0 };
	SessionHolder* holders = nullptr; // the places that keep a copy
	SessionRecord* prev = nullptr;    // in the registry's list
	SessionRecord* next = nullptr;
};
