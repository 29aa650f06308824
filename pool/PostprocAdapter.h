// The one process-wide door to the post-processing engine: loads the engine
// library on first use, keeps its four entries, and hands new sessions to
// the platform adaptation library.
#pragma once

#include <mutex>
#include <string>

#include "EngineUseCount.h"
#include "PostprocRecords.h"
#include "SessionHolder.h"
#include "SessionRegistry.h"
#include "SessionUse.h"
#include "ThreadAnnotations.h"

typedef PostprocHandle (*PostprocCreateFn)(const PostprocSessionParams* params);
typedef PostprocResult (*PostprocProcessFn)(PostprocHandle handle, PostprocProcessParams* params);
typedef void (*PostprocDestroyFn)(PostprocHandle handle);
typedef void (*PostprocReleaseResourcesFn)(PostprocHandle handle);
typedef void (*HoldResourcePoolFn)(std::string name, PostprocHandle handle);

class PostprocAdapter
{
public:
	// The process's adapter, built (and the engine loaded) on first call.
	// It is never destroyed: at exit a registered step unloads the engine
	// and the adaptation library if no engine session is open and no call
	// is inside the engine, and from then on every call acts as a failed
	// one. With a session still open both stay loaded and the adapter goes
	// on working, so that the session's completions and its end still find
	// the engine.
	static PostprocAdapter& GetInstance();
	// The process's adapter if it has been built, else null: for callers
	// that must not load the engine.
	static PostprocAdapter* IfBuilt();

	// Loads the engine from `enginePath`; the adaptation library is loaded
	// from `adaptPath` when first needed. Only the instance above uses the
	// fixed vendor paths; tests build adapters of their own.
	PostprocAdapter(const char* enginePath, const char* adaptPath);
	// Unloads both libraries, whatever is still open: only an adapter of
	// one's own is destroyed, never the process's.
	virtual ~PostprocAdapter();

	PostprocAdapter(const PostprocAdapter&) = delete;
	PostprocAdapter& operator=(const PostprocAdapter&) = delete;

	// The engine's entries. An entry that did not resolve, or a call after
	// the engine was unloaded, behaves as a failed call: Create gives null,
	// Process a failure status, EndSession nothing. Every session a create
	// returns (not the IPE reprocess query, whose answer is a plain value)
	// gets its own record in the session registry and counts as open until
	// its one end, whatever address the engine gives, so that the exit step
	// sees the truth. Create gives null, without asking the engine, when
	// the memory for the record is refused; then *memoryRefused (if given)
	// is set, so that the caller reports its own out-of-memory line. Logs
	// nothing of its own.
	PostprocHandle Create(const PostprocSessionParams* params, bool* memoryRefused = nullptr) const;
	PostprocResult Process(PostprocHandle handle, PostprocProcessParams* params) const;

	// Ends the session open at `handle` the only way the engine allows:
	// release, then destroy; for a client that opened it with Create. A
	// handle ended through the library before does not reach the engine
	// again: one error line. A handle the library does not know at all
	// (the platform's own session) is ended and from then on known as
	// ended. Allocates nothing but for such a handle.
	void EndSession(PostprocHandle handle) const;
	// The same for a handle the platform gives back (ReleaseClientHandle):
	// the platform's copy names the session the platform was given at that
	// address, even when the engine has since given the address to a
	// session the platform never saw (see SessionRegistry.h).
	void EndHandedBack(PostprocHandle handle) const;

	// A session kept by a kind's holder, with the caller's first use of it
	// (empty when the create failed; *memoryRefused as for Create).
	SessionUse OpenHeld(const PostprocSessionParams* params, SessionHolder& holder,
			    bool* memoryRefused) const;
	// A use of the holder's session; empty when it keeps none.
	SessionUse UseHeld(SessionHolder& holder) const;
	// The platform hands its session `handle` to the holder (see
	// SessionRegistry::HandIn).
	SessionRegistry::HandedIn HandIn(SessionHolder& holder, PostprocHandle handle) const
	{
		return mSessions.HandIn(holder, handle);
	}
	// The holder keeps no session any more; the session stays open.
	void Drop(SessionHolder& holder) const { mSessions.Drop(holder); }
	// The session is about to be handed to the platform.
	void HandedToPlatform(const SessionUse& use) const
	{
		mSessions.HandedToPlatform(use.Record());
	}

	// What is known of `handle` (white-box tests).
	SessionRegistry::State SessionState(PostprocHandle handle) const
	{
		return mSessions.StateOf(handle);
	}

	// Hands `handle` to the adaptation library under `name`.
	void HoldResourcePoolHandle(const std::string& name, PostprocHandle handle)
		EXCLUDES(mAdaptMutex);

	// The exit step: when no session is open and no call is inside the
	// engine, unloads the engine, then the adaptation library, and refuses
	// every later call; true then. Otherwise changes nothing and returns
	// false. Safe against calls on other threads at the same time.
	bool UnloadIfUnused() EXCLUDES(mAdaptMutex);

	// Sessions the engine created through this adapter that are still open.
	int64_t OpenSessions() const { return mUse.OpenSessions(); }

	// Held by each of our completion functions for its whole run: the
	// engine's thread is inside the engine while it runs ours, so the run
	// counts as an engine call. A completion that ends its client's last
	// session would otherwise let the exit step unload the engine before
	// the engine's thread is back in it. Takes no lock and no heap.
	class CompletionScope
	{
	public:
		explicit CompletionScope(const PostprocAdapter& adapter) : mCall(adapter.mUse) {}

	private:
		EngineUseCount::Call mCall;
	};

private:
	friend class SessionUse; // gives its use back, ends as the last one

	void EndAfterUse(SessionRecord* record) const { mSessions.EndAfterUse(record); }
	void Unuse(SessionRecord* record) const;
	SessionRecord* Open(const PostprocSessionParams* params, SessionHolder* holder,
			    bool* memoryRefused) const;
	void EndNamed(PostprocHandle handle, SessionRegistry::Caller caller) const;
	// Tells the engine of the claimed end of `record` (null: a platform
	// session that could not be remembered) and marks it ended.
	void EndInEngine(SessionRecord* record, PostprocHandle handle) const;

	int Initialize();
	// Keeps the child of a fork() from waiting for its parent's exit step
	// or for a lock a parent thread held.
	static void RegisterForkHandlers();
	void UnloadLibraries() EXCLUDES(mAdaptMutex);

	void* mPostprocLib;
	void* mAdaptLib GUARDED_BY(mAdaptMutex);
	PostprocCreateFn mCreateFn;
	PostprocProcessFn mProcessFn;
	PostprocDestroyFn mDestroyFn;
	PostprocReleaseResourcesFn mReleaseResourcesFn;
	HoldResourcePoolFn mHoldResourcePoolFn GUARDED_BY(mAdaptMutex);

	// Guards the engine's mapping: counted around every entry call, retired
	// by the exit step. Counting changes no observable state of the adapter,
	// hence mutable for the const entry wrappers.
	mutable EngineUseCount mUse;
	// Every session this adapter knows, one record each; the same reasoning.
	mutable SessionRegistry mSessions;

	const char* mEnginePath;
	const char* mAdaptPath;
	// Callers of HoldResourcePoolHandle are serialised by their own kind
	// lock today; this keeps the lazy load sound for any future caller.
	std::mutex mAdaptMutex;
};
