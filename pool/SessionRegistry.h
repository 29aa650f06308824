// Every engine session the library knows, one SessionRecord each (see
// SessionRecord.h for a session's life): the sessions it opened, the
// platform's own sessions handed in to a kind, and the ended sessions whose
// handles must not reach the engine again. The registry decides; the
// adapter makes the engine calls.
//
// What "ended" means without a window. The library cannot see the
// sessions the platform opens itself, and an engine whose sessions come
// from an allocator gives a destroyed session's address to the next one,
// the platform's too. So:
// - a session the library opened and handed to the platform (through
//   HoldResourcePool) is known as ended, however it ended, until the
//   platform hands that address in or the library hands a new session at
//   that address to the platform: every copy the platform still has of it
//   is stale;
// - the platform's own session handed in to a kind and ended by the library
//   without the platform's asking (the ML AWB kind's end, a new IPE image
//   configuration) is known as ended until the platform gives it back once
//   (refused), or hands that address in again;
// - the platform's own session that it gave back is ended and then
//   forgotten: a later release of the address names the platform's next
//   session there (the engine may have given it the same address);
// - any other ended session is known as ended to the library's own callers
//   until its record is reused for a session opened later (oldest first);
// - a handle the registry does not know at all is the platform's own
//   session, and is ended.
// Remembering costs one record per session the platform still has a stale
// copy of; records are reused, never freed.
//
// One request's use of a kind's session is one lock (taking the use) and
// one atomic step (giving it back); opening and ending a session take the
// lock once each and allocate nothing while an ended record is spare.
#pragma once

#include <mutex>

#include "PostprocRecords.h"
#include "SessionHolder.h"
#include "SessionRecord.h"
#include "ThreadAnnotations.h"

class SessionRegistry
{
public:
	// What is known of a handle (white-box tests).
	enum class State {
		Open,    // a listed session at this address is open
		Ended,   // the latest session known at this address was ended
		Unknown, // none: a session the platform opened and kept to itself
	};

	// What an end of a handle has to do.
	enum class EndOfHandle {
		EndNow,       // tell the engine now, then Ended(record) if a record is given
		Deferred,     // a use is still running: the last use ends it
		AlreadyEnded, // must not reach the engine again
	};

	// Who names the handle to end.
	enum class Caller {
		Library,  // a client ending a session it opened
		Platform, // ReleaseClientHandle: the platform's copy
	};

	SessionRegistry() = default;
	// Frees every record: only an adapter of one's own is destroyed, after
	// its users (never the process's).
	~SessionRegistry();
	SessionRegistry(const SessionRegistry&) = delete;
	SessionRegistry& operator=(const SessionRegistry&) = delete;

	// A record for a session about to open: a spare, else a new one; null
	// when the memory is refused. Given back unless Opened().
	SessionRecord* TakeRecord() EXCLUDES(mMutex);
	void GiveBack(SessionRecord* record) EXCLUDES(mMutex);
	// The engine opened `handle` into `record`, counted as ours. With a
	// holder, the holder keeps it and the opener has its first use.
	void Opened(SessionRecord* record, PostprocHandle handle, SessionHolder* holder)
		EXCLUDES(mMutex);

	// What came of a hand-in.
	enum class HandedIn {
		Held,          // the holder keeps the session
		MemoryRefused, // no record could be made: the holder keeps nothing
		BeingEnded,    // the library is ending the platform-known session
			       // at that address: the handle is the platform's
			       // stale copy, the holder keeps nothing
	};
	// The platform hands its session `handle` to the holder: the session
	// open at that address, or a new record of the platform's.
	HandedIn HandIn(SessionHolder& holder, PostprocHandle handle) EXCLUDES(mMutex);
	// The holder no longer keeps its session (which stays open).
	void Drop(SessionHolder& holder) EXCLUDES(mMutex);
	// The library handed the session to the platform.
	void HandedToPlatform(SessionRecord* record) EXCLUDES(mMutex);

	// A use of the holder's session, or null when it keeps none. Give it
	// back with Unuse().
	SessionRecord* Use(SessionHolder& holder) EXCLUDES(mMutex);
	// True when this was the last use of a session whose end was claimed:
	// the caller then ends it in the engine. Takes no lock.
	static bool Unuse(SessionRecord* record);

	// Claims the end of `record`, which the caller is using: every holder
	// is cleared now; the last use ends it.
	void EndAfterUse(SessionRecord* record) EXCLUDES(mMutex);
	// Claims the end of the session at `handle` as `caller` names it. With
	// EndNow, *record is the record to pass to Ended() afterwards, or null
	// for a platform session that could not be remembered.
	EndOfHandle EndOf(PostprocHandle handle, Caller caller, SessionRecord** record)
		EXCLUDES(mMutex);
	// The engine's destroy of the claimed `record` has returned.
	void Ended(SessionRecord* record) EXCLUDES(mMutex);

	State StateOf(PostprocHandle handle) const EXCLUDES(mMutex);

	// Held around fork() so that the child finds the lock free.
	void LockForFork() ACQUIRE(mMutex);
	void UnlockAfterFork() RELEASE(mMutex);

private:
	// A list of records, linked through their prev and next.
	struct List {
		SessionRecord* head = nullptr;
		SessionRecord* tail = nullptr;
		void PushFront(SessionRecord* record);
		void PushBack(SessionRecord* record);
		void Remove(SessionRecord* record);
		SessionRecord* PopFront();
	};

	SessionRecord* Find(const List& list, const void* handle, SessionRecord::State state,
			    bool onlyPlatformKnown) const REQUIRES(mMutex);
	bool KnownAsEnded(PostprocHandle handle) const REQUIRES(mMutex);
	SessionRecord* NewRecord() REQUIRES(mMutex);
	// Claims the end: clears every holder, then marks the end requested.
	// True when no use is running, so the caller ends it now.
	bool ClaimEnd(SessionRecord* record, bool byPlatform) REQUIRES(mMutex);
	EndOfHandle EndOfHandedBack(PostprocHandle handle, SessionRecord** record) REQUIRES(mMutex);
	// A session the registry does not know, claimed for its end; null when
	// the memory for its record is refused.
	SessionRecord* ClaimUnknown(PostprocHandle handle, bool byPlatform) REQUIRES(mMutex);
	void Hold(SessionHolder& holder, SessionRecord* record) REQUIRES(mMutex);
	void Unhold(SessionHolder& holder) REQUIRES(mMutex);
	// The platform now knows a live session at `handle`: the ended ones it
	// knew at that address are no longer what it names.
	void SupersedeEndedAt(PostprocHandle handle) REQUIRES(mMutex);

	mutable std::mutex mMutex;
	// Open and ending sessions, newest first, and the ended ones the
	// platform knows.
	List mKnown GUARDED_BY(mMutex);
	// Records free for the next session, oldest ended first.
	List mSpares GUARDED_BY(mMutex);
};
