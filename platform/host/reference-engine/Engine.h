// The engine's sessions and its completion threads. A session handle is an
// id, never an address, so a handle that was destroyed stays unknown even
// when memory is reused.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "PostprocRecords.h"
#include "ThreadAnnotations.h"

namespace refengine {

class Engine
{
public:
	// The process's engine; it lives until exit, so that its threads never
	// outlive it.
	static Engine& Get();

	// Keeps a copy of `params`; returns the new session's handle.
	PostprocHandle Open(const PostprocSessionParams& params) EXCLUDES(mMutex);

	// The session's description, or false when `handle` is not open.
	bool Find(PostprocHandle handle, PostprocSessionParams* params) EXCLUDES(mMutex);

	enum class Submitted {
		Queued,   // an engine thread runs it
		NotOpen,  // the session is not open
		NoThread, // no engine thread could be started
	};

	// Runs `job` on an engine thread, unless the session is cancelled or
	// closed before it starts.
	Submitted Submit(PostprocHandle handle, std::function<void()> job) EXCLUDES(mMutex);

	// Drops the session's queued jobs and waits for its running ones
	// (except one running on the calling thread, which is the caller).
	void Cancel(PostprocHandle handle) EXCLUDES(mMutex);

	// Cancel, then forget the session.
	void Close(PostprocHandle handle) EXCLUDES(mMutex);

private:
	struct Job {
		uint64_t session = 0;
		std::function<void()> run;
	};
	struct Running {
		std::thread::id thread;
		uint64_t session;
	};

	Engine() = default;
	static uint64_t IdOf(PostprocHandle handle);
	// Starts the engine threads not running yet; false when none runs.
	bool StartWorkers() REQUIRES(mMutex);
	// Named "rp-engine-<index>", as a trace or a debugger shows it.
	void WorkerLoop(int index) EXCLUDES(mMutex);
	// Takes the session's queued jobs out and destroys them outside the
	// lock. Allocates nothing, so ending a session cannot fail half-way.
	void DropQueued(uint64_t session) EXCLUDES(mMutex);
	// Waits until none of the session's work runs on another thread.
	void WaitIdle(uint64_t session) EXCLUDES(mMutex);
	bool RunsElsewhere(uint64_t session) const REQUIRES(mMutex);
	// The first queued job whose session has no job running (mQueue's end
	// when there is none): a session's jobs run one at a time, in the order
	// they were queued, so that its completions arrive in that order.
	std::list<Job>::iterator NextRunnable() REQUIRES(mMutex);
	// Whether a job of `session` runs on any thread.
	bool Runs(uint64_t session) const REQUIRES(mMutex);

	mutable std::mutex mMutex;
	std::condition_variable_any mChanged;
	uint64_t mNextId GUARDED_BY(mMutex) = 1;
	std::map<uint64_t, PostprocSessionParams> mSessions GUARDED_BY(mMutex);
	std::list<Job> mQueue GUARDED_BY(mMutex);
	std::list<Running> mRunning GUARDED_BY(mMutex);
	int mWorkers GUARDED_BY(mMutex) = 0;
};

} // namespace refengine
