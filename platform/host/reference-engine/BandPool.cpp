#include "BandPool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

namespace refengine {
namespace {

// The cores this process may run on: the machine's, or fewer when its
// affinity says so (a `taskset -c 0` run has one core, and no pool).
unsigned UsableCores()
{
	unsigned cores = std::thread::hardware_concurrency();
	cpu_set_t set;
	CPU_ZERO(&set);
	if (sched_getaffinity(0, sizeof(set), &set) == 0) {
		const int allowed = CPU_COUNT(&set);
		if (allowed > 0 && (cores == 0 || static_cast<unsigned>(allowed) < cores))
			cores = static_cast<unsigned>(allowed);
	}
	return cores;
}

int MachineSlots()
{
	const unsigned cores = UsableCores();
	if (cores == 0) // the machine does not say: no pool
		return 1;
	return static_cast<int>(std::min<unsigned>(cores, BandPool::kMaxSlots));
}

} // namespace

BandPool& BandPool::Get()
{
	// Never destroyed: its threads wait on it while the process exits.
	static BandPool* pool = new BandPool(MachineSlots());
	return *pool;
}

BandPool::BandPool(int slots) : mSlots(std::max(1, std::min(slots, kMaxSlots)))
{
}

BandPool::~BandPool()
{
	std::thread threads[kMaxSlots];
	{
		std::lock_guard<std::mutex> lock(mMutex);
		mEnding = true;
		mChanged.notify_all();
		for (int slot = 0; slot < kMaxSlots; slot++)
			threads[slot] = std::move(mThreads[slot]);
	}
	for (std::thread& thread : threads)
		if (thread.joinable())
			thread.join();
}

void BandPool::RunTask(Task* task)
{
	if (task->bands <= 0)
		return;
	if (mSlots > 1 && task->bands > 1) {
		std::lock_guard<std::mutex> lock(mMutex);
		StartThreads();
		Task** end = &mTasks;
		while (*end)
			end = &(*end)->later;
		*end = task;
		mChanged.notify_all();
	}
	// The caller is slot 0 of its own task.
	int band = 0;
	for (;;) {
		{
			std::lock_guard<std::mutex> lock(mMutex);
			if (!Claim(task, &band))
				break;
		}
		RunBand(task, band, 0);
	}
	std::lock_guard<std::mutex> lock(mMutex);
	while (task->finished < task->bands)
		mChanged.wait(mMutex);
	Unlink(task);
}

bool BandPool::Claim(Task* task, int* band)
{
	if (task->next >= task->bands)
		return false;
	*band = task->next++;
	return true;
}

void BandPool::RunBand(Task* task, int band, int slot)
{
	task->call(task->work, band, slot);
	std::lock_guard<std::mutex> lock(mMutex);
	task->finished++;
	if (task->finished == task->bands)
		mChanged.notify_all();
}

BandPool::Task* BandPool::Pending()
{
	for (Task* task = mTasks; task; task = task->later)
		if (task->next < task->bands)
			return task;
	return nullptr;
}

void BandPool::Unlink(Task* task)
{
	for (Task** link = &mTasks; *link; link = &(*link)->later) {
		if (*link == task) {
			*link = task->later;
			return;
		}
	}
}

void BandPool::StartThreads()
{
	// Tried once: a pool that could not start all its threads works with
	// those it has (or none, the caller doing every band).
	if (mStarted)
		return;
	mStarted = true;
	for (int slot = 1; slot < mSlots; slot++) {
		try {
			mThreads[slot] = std::thread([this, slot] { ThreadLoop(slot); });
		} catch (const std::system_error&) {
			break;
		}
	}
}

void BandPool::ThreadLoop(int slot)
{
	char name[16];
	std::snprintf(name, sizeof(name), "rp-band-%d", slot);
	pthread_setname_np(pthread_self(), name);
	for (;;) {
		Task* task = nullptr;
		int band = 0;
		{
			std::lock_guard<std::mutex> lock(mMutex);
			while (!mEnding && !(task = Pending()))
				mChanged.wait(mMutex);
			if (mEnding)
				return;
			Claim(task, &band);
		}
		RunBand(task, band, slot);
	}
}

} // namespace refengine
