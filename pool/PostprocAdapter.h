// The one process-wide door to the post-processing engine: loads the engine
// library on first use, keeps its four entries, and hands new sessions to
// the platform adaptation library.
#pragma once

#include <mutex>
#include <string>

#include "EngineUseCount.h"
#include "PostprocRecords.h"
#include "SessionRegistry.h"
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
	// Process a failure status, EndSession nothing. A session counts as open
	// from a create that returned it (not the IPE reprocess query, whose
	// answer is a plain value) until EndSession of that handle: the adapter
	// counts its own sessions by identity, so that the exit step sees the
	// truth whatever handles callers end. Create gives null, without asking
	// the engine, when the memory to list the session is refused; then
	// *memoryRefused (if given) is set, so that the caller reports its own
	// out-of-memory line. Logs nothing of its own.
	PostprocHandle Create(const PostprocSessionParams* params, bool* memoryRefused = nullptr) const;
	PostprocResult Process(PostprocHandle handle, PostprocProcessParams* params) const;

	// Ends a session the only way the engine allows: release, then destroy.
	// A session somebody else opened (the platform's) is ended as well, but
	// never counted. A handle ended before (among the latest
	// SessionRegistry::kEndedKept) does not reach the engine again: one
	// error line. Allocates nothing.
	void EndSession(PostprocHandle handle) const;

	// Whether `handle` is open through this adapter, was ended through it,
	// or is unknown to it (a session the platform opened).
	SessionRegistry::State SessionState(PostprocHandle handle) const
	{
		return mSessions.StateOf(handle);
	}

	// The platform handed `handle` to a kind: a live session of its own,
	// whatever address the engine gave it.
	void HandedIn(PostprocHandle handle) const { mSessions.HandedIn(handle); }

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
	// The sessions this adapter opened, by handle; the same reasoning.
	mutable SessionRegistry mSessions;

	const char* mEnginePath;
	const char* mAdaptPath;
	// Callers of HoldResourcePoolHandle are serialised by their own kind
	// lock today; this keeps the lazy load sound for any future caller.
	std::mutex mAdaptMutex;
};
