// A small pool of threads that share the bands of rows of one large
// request. The calling thread works on its own request's bands too, so a
// request never waits for a pool thread that is busy elsewhere; with one
// core there are no pool threads and the caller does every band.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "ThreadAnnotations.h"

namespace refengine {

class BandPool
{
public:
	// The engine's pool: one thread less than the cores the process may
	// run on (the caller is the last one), at most kMaxSlots in all. Its
	// threads start at the first request that has bands for them and live
	// until exit, as the engine's threads do.
	static BandPool& Get();

	// A pool of `slots` participants: the caller and slots - 1 threads.
	explicit BandPool(int slots);
	// Ends and joins the pool's threads; no Run may be in progress. (The
	// engine's pool is never destroyed.)
	~BandPool();
	BandPool(const BandPool&) = delete;
	BandPool& operator=(const BandPool&) = delete;

	static constexpr int kMaxSlots = 8;

	// How many bands may run at once: a request keeps this many sets of
	// band buffers, one per slot.
	int Slots() const { return mSlots; }

	// Runs work(band, slot) for every band in [0, bands) and returns when
	// all have run. `slot` (below Slots()) names the participant running
	// the band: no two bands of one call run on the same slot at once.
	// `work` must not throw. Allocates nothing; when no pool thread can be
	// started the caller runs every band.
	template <typename Work>
	void Run(int bands, Work& work) EXCLUDES(mMutex)
	{
		Task task;
		task.bands = bands;
		task.work = &work;
		task.call = [](void* w, int band, int slot) { (*static_cast<Work*>(w))(band, slot); };
		RunTask(&task);
	}

private:
	// A call's bands, on the caller's stack, linked into the pool while
	// they are handed out.
	struct Task {
		void (*call)(void* work, int band, int slot) = nullptr;
		void* work = nullptr;
		int bands = 0;
		int next = 0;     // the first band not handed out yet
		int finished = 0; // bands that have run
		Task* later = nullptr;
	};

	void RunTask(Task* task) EXCLUDES(mMutex);
	// Hands out the next band of `task` into `*band`; false when none is left.
	static bool Claim(Task* task, int* band);
	// Runs one band and counts it as finished.
	void RunBand(Task* task, int band, int slot) EXCLUDES(mMutex);
	// The first task with a band not handed out, or null.
	Task* Pending() REQUIRES(mMutex);
	void Unlink(Task* task) REQUIRES(mMutex);
	void StartThreads() REQUIRES(mMutex);
	// Named "rp-band-<slot>"; returns when the pool ends.
	void ThreadLoop(int slot) EXCLUDES(mMutex);

	const int mSlots;
	std::mutex mMutex;
	std::condition_variable_any mChanged;
	Task* mTasks GUARDED_BY(mMutex) = nullptr;
	std::thread mThreads[kMaxSlots] GUARDED_BY(mMutex);
	bool mStarted GUARDED_BY(mMutex) = false;
	bool mEnding GUARDED_BY(mMutex) = false;
};

} // namespace refengine
