// Which engine sessions the adapter opened and has not ended, and which
// handles were ended lately. The adapter counts a session as ended only
// when it is one of its own, and never hands the engine a handle a second
// time once it was ended, whoever opened it.
#pragma once

#include <cstddef>
#include <mutex>
#include <set>

#include "PostprocRecords.h"
#include "ThreadAnnotations.h"

class SessionRegistry
{
public:
	using Entry = std::set<PostprocHandle>::node_type;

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

	SessionRegistry() = default;
	SessionRegistry(const SessionRegistry&) = delete;
	SessionRegistry& operator=(const SessionRegistry&) = delete;

	// The room to list one session, made before the engine is asked, so
	// that listing it cannot fail once it is open. Throws std::bad_alloc.
	static Entry NewEntry();

	// `handle` was just opened by the engine: listed as open, and no longer
	// as ended (the engine may give an ended session's address again).
	void Opened(Entry entry, PostprocHandle handle) EXCLUDES(mMutex);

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

	// How many ended handles are remembered: a handle ended longer ago is
	// Unknown again.
	static constexpr size_t kEndedKept = 64;

private:
	bool WasEnded(PostprocHandle handle) const REQUIRES(mMutex);
	void NoteEnded(PostprocHandle handle) REQUIRES(mMutex);
	void ForgetEnded(PostprocHandle handle) REQUIRES(mMutex);

	mutable std::mutex mMutex;
	std::set<PostprocHandle> mOpen GUARDED_BY(mMutex);
	// The latest ended handles, oldest overwritten first.
	PostprocHandle mEnded[kEndedKept] GUARDED_BY(mMutex) = {};
	size_t mNextEnded GUARDED_BY(mMutex) = 0;
};
