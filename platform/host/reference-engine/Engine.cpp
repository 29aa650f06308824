#include "Engine.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>

#include "EngineLog.h"

namespace refengine {
namespace {

// Enough to overlap a few sessions' work; the engine's callers keep a
// handful of sessions at most.
constexpr int kWorkerThreads = 2;

} // namespace

Engine& Engine::Get()
{
	// Never destroyed: a worker may still wait on it while the process exits.
	static Engine* engine = new Engine;
	return *engine;
}

uint64_t Engine::IdOf(PostprocHandle handle)
{
	return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

PostprocHandle Engine::Open(const PostprocSessionParams& params)
{
	std::lock_guard<std::mutex> lock(mMutex);
	uint64_t id = mNextId++;
	mSessions.emplace(id, params);
	return reinterpret_cast<PostprocHandle>(static_cast<uintptr_t>(id));
}

bool Engine::Find(PostprocHandle handle, PostprocSessionParams* params)
{
	std::lock_guard<std::mutex> lock(mMutex);
	auto it = mSessions.find(IdOf(handle));
	if (it == mSessions.end())
		return false;
	*params = it->second;
	return true;
}

Engine::Submitted Engine::Submit(PostprocHandle handle, std::function<void()> job)
{
	{
		std::lock_guard<std::mutex> lock(mMutex);
		uint64_t id = IdOf(handle);
		if (mSessions.count(id) == 0)
			return Submitted::NotOpen; // `job` is destroyed by the caller's frame, after the lock
		if (!StartWorkers())
			return Submitted::NoThread;
		mQueue.push_back({ id, std::move(job) });
		mChanged.notify_all();
	}
	return Submitted::Queued;
}

void Engine::Cancel(PostprocHandle handle)
{
	const uint64_t id = IdOf(handle);
	DropQueued(id);
	WaitIdle(id);
}

void Engine::Close(PostprocHandle handle)
{
	const uint64_t id = IdOf(handle);
	{
		std::lock_guard<std::mutex> lock(mMutex);
		if (mSessions.erase(id) == 0)
			return;
	}
	DropQueued(id);
	WaitIdle(id);
}

void Engine::DropQueued(uint64_t session)
{
	// cppcheck-suppress variableScope ; must outlive the lock's scope
	std::list<Job> dropped;
	{
		std::lock_guard<std::mutex> lock(mMutex);
		for (auto it = mQueue.begin(); it != mQueue.end();) {
			auto next = std::next(it);
			if (it->session == session)
				dropped.splice(dropped.end(), mQueue, it);
			it = next;
		}
	}
	// Destroyed here, outside the lock and before the wait for running
	// work: what the jobs captured ends with them, their buffer pins
	// included, so a running completion that unregisters one of their
	// buffers goes on instead of waiting for ever on this call.
}

void Engine::WaitIdle(uint64_t session)
{
	std::lock_guard<std::mutex> lock(mMutex);
	while (RunsElsewhere(session))
		mChanged.wait(mMutex);
}

bool Engine::RunsElsewhere(uint64_t session) const
{
	const std::thread::id self = std::this_thread::get_id();
	return std::any_of(mRunning.begin(), mRunning.end(), [&](const Running& r) {
		return r.session == session && r.thread != self;
	});
}

std::list<Engine::Job>::iterator Engine::NextRunnable()
{
	auto job = mQueue.begin();
	while (job != mQueue.end() && Runs(job->session))
		++job;
	return job;
}

bool Engine::Runs(uint64_t session) const
{
	return std::any_of(mRunning.begin(), mRunning.end(),
			   [session](const Running& r) { return r.session == session; });
}

bool Engine::StartWorkers()
{
	// A thread that could not be started is tried again at the next job.
	while (mWorkers < kWorkerThreads) {
		try {
			const int index = mWorkers;
			std::thread([this, index] { WorkerLoop(index); }).detach();
		} catch (const std::system_error&) {
			break;
		}
		mWorkers++;
	}
	return mWorkers > 0;
}

void Engine::WorkerLoop(int index)
{
	char name[16];
	std::snprintf(name, sizeof(name), "rp-engine-%d", index);
	pthread_setname_np(pthread_self(), name);

	// This thread's entry in mRunning, moved in and out without allocating.
	std::list<Running> running(1);
	for (;;) {
		Job job;
		{
			std::lock_guard<std::mutex> lock(mMutex);
			std::list<Job>::iterator next;
			while ((next = NextRunnable()) == mQueue.end())
				mChanged.wait(mMutex);
			job = std::move(*next);
			mQueue.erase(next);
			running.front() = { std::this_thread::get_id(), job.session };
			mRunning.splice(mRunning.end(), running);
		}
		// A job catches its own failures and its caller's completion's;
		// this is the thread's last guard, it never ends the thread.
		try {
			job.run();
		} catch (...) {
			LogError("an engine job failed on an unexpected exception; the engine "
				 "thread carries on");
		}
		// What the job captured goes before the session counts as idle.
		job.run = nullptr;
		{
			std::lock_guard<std::mutex> lock(mMutex);
			auto self =
				std::find_if(mRunning.begin(), mRunning.end(), [](const Running& r) {
					return r.thread == std::this_thread::get_id();
				});
			if (self != mRunning.end())
				running.splice(running.end(), mRunning, self);
			mChanged.notify_all();
		}
	}
}

} // namespace refengine
