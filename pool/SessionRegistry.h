// Which engine sessions the adapter opened and has not ended, and which
// handles were ended lately. The adapter counts a session as ended only
// when it is one of its own, and never hands the engine a handle a second
// time once it was ended, whoever opened it.
//
// The open sessions sit in a fixed table, so that opening and ending one
// allocates nothing; only while more than kInlineSessions are open at once
// does a session take a set node, made before the engine is asked.
#pragma once

#include <cstddef>
#include <mutex>
#include <set>

#include "PostprocRecords.h"
#include "ThreadAnnotations.h"

class SessionRegistry
{
public:
	// What is known of a handle.
	enum class State {
		Open,    // opened through the adapter and not ended
		Ended,   // ended through the adapter (among the latest kEndedKept)
		Unknown, // neither: a session somebody else opened, or long ended
	};

	// Who ended a handle that EndOf() claimed.
	enum class Claim {
		Ours,         // a session the adapter opened: its count goes down
		Foreign,      // not opened through the adapter (the platform's)
		AlreadyEnded, // ended before: it must not reach the engine again
	};

	// The room to list one session, taken before the engine is asked, so
	// that listing it cannot fail once it is open; given back unless used.
	class Room
	{
	public:
		Room() = default;
		Room(Room&& other) noexcept;
		Room& operator=(Room&&) = delete;
		Room(const Room&) = delete;
		~Room();

	private:
		friend class SessionRegistry;
		SessionRegistry* mRegistry = nullptr; // set while a table slot is held
		std::set<PostprocHandle>::node_type mNode;
	};

	SessionRegistry() = default;
	SessionRegistry(const SessionRegistry&) = delete;
	SessionRegistry& operator=(const SessionRegistry&) = delete;

	// A table slot, or else a set node. Throws std::bad_alloc (only when the
	// table is full).
	Room TakeRoom() EXCLUDES(mMutex);

	// `handle` was just opened by the engine: listed as open in `room`, and
	// no longer as ended (the engine may give an ended session's address
	// again).
	void Opened(Room room, PostprocHandle handle) EXCLUDES(mMutex);

	// Claims the end of `handle`: from now on it counts as ended, so that
	// a second end on any thread is refused. Allocates nothing.
	Claim EndOf(PostprocHandle handle) EXCLUDES(mMutex);

	State StateOf(PostprocHandle handle) const EXCLUDES(mMutex);

	// `handle` is a live session again, though not ours: the platform
	// handed it in, and the engine may have given it the address of a
	// session ended before.
	void HandedIn(PostprocHandle handle) EXCLUDES(mMutex);

	// Held around fork() so that the child finds the lock free.
	void LockForFork() ACQUIRE(mMutex);
	void UnlockAfterFork() RELEASE(mMutex);

	// Open sessions listed without allocating.
	static constexpr size_t kInlineSessions = 64;
	// How many ended handles are remembered: a handle ended longer ago is
	// Unknown again.
	static constexpr size_t kEndedKept = 64;

private:
	void GiveBackSlot() EXCLUDES(mMutex);
	bool IsOpen(PostprocHandle handle) const REQUIRES(mMutex);
	bool RemoveOpen(PostprocHandle handle) REQUIRES(mMutex);
	bool WasEnded(PostprocHandle handle) const REQUIRES(mMutex);
	void NoteEnded(PostprocHandle handle) REQUIRES(mMutex);
	void ForgetEnded(PostprocHandle handle) REQUIRES(mMutex);

	mutable std::mutex mMutex;
	// Open sessions: null marks a free slot.
	PostprocHandle mOpen[kInlineSessions] GUARDED_BY(mMutex) = {};
	// Slots neither holding a session nor taken by a Room.
	size_t mFreeSlots GUARDED_BY(mMutex) = kInlineSessions;
	std::set<PostprocHandle> mOpenBeyond GUARDED_BY(mMutex);
	// The latest ended handles, oldest overwritten first.
	PostprocHandle mEnded[kEndedKept] GUARDED_BY(mMutex) = {};
	size_t mNextEnded GUARDED_BY(mMutex) = 0;
};
