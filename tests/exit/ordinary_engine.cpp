// An engine linked as an ordinary shared library (no -z nodelete), so that
// the library's exit-time dlclose really unmaps it, as on the device. Each
// session completes requests inside the process call or, when the test
// holds completions, later on a thread of its own; destroy stops and joins
// that thread (or, called from one of its completions, lets it end after
// that one), so no completion of the session runs after it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "ExitControl.h"
#include "PostprocRecords.h"

#define ENGINE_API extern "C" __attribute__((visibility("default")))

using exitcontrol::Count;

namespace {

struct Session {
	std::mutex mutex;
	std::condition_variable wake;
	std::deque<PostprocProcessParams*> held;
	bool ending = false;
	// Destroyed from inside one of its own completions: the worker cannot
	// join itself, so it lets the session go once it has left its loop.
	bool endedByWorker = false;
	std::thread worker;
};

// Every open session stays reachable from here until it is destroyed, also
// one that its client never ends.
constexpr int kMaxSessions = 16;
std::atomic<Session*> gSessions[kMaxSessions];

void Register(Session* session)
{
	for (std::atomic<Session*>& slot : gSessions) {
		Session* empty = nullptr;
		if (slot.compare_exchange_strong(empty, session))
			return;
	}
}

void Unregister(Session* session)
{
	for (std::atomic<Session*>& slot : gSessions) {
		Session* mine = session;
		if (slot.compare_exchange_strong(mine, nullptr))
			return;
	}
}

// Delivers held completions once the test releases them, until destroy.
void RunWorker(Session* session)
{
	std::unique_lock<std::mutex> lock(session->mutex);
	while (!session->ending) {
		if (session->held.empty() || !exitcontrol::CompletionsReleased()) {
			session->wake.wait_for(lock, std::chrono::milliseconds(1));
			continue;
		}
		PostprocProcessParams* params = session->held.front();
		session->held.pop_front();
		lock.unlock();
		params->cb(params->frameNum);
		Count(exitcontrol::kCompleted);
		lock.lock();
	}
	bool endedByWorker = session->endedByWorker;
	lock.unlock();
	if (endedByWorker)
		delete session;
}

} // namespace

ENGINE_API PostprocHandle CameraPostProc_Create(const PostprocSessionParams* params)
{
	Count(exitcontrol::kCreate);
	if (params->sessionType == kSessionIpeReprocessQuery)
		return new int32_t(1);
	auto* session = new Session();
	Register(session);
	return session;
}

ENGINE_API PostprocResult CameraPostProc_Process(PostprocHandle handle, PostprocProcessParams* params)
{
	Count(exitcontrol::kProcess);
	if (!params->cb)
		return 0;
	if (!exitcontrol::HoldCompletions()) {
		params->cb(params->frameNum);
		Count(exitcontrol::kCompleted);
		return 0;
	}
	auto* session = static_cast<Session*>(handle);
	std::lock_guard<std::mutex> lock(session->mutex);
	session->held.push_back(params);
	if (!session->worker.joinable())
		session->worker = std::thread(RunWorker, session);
	return 0;
}

ENGINE_API void CameraPostProc_ReleaseResources(PostprocHandle)
{
	Count(exitcontrol::kReleaseResources);
}

ENGINE_API void CameraPostProc_Destroy(PostprocHandle handle)
{
	Count(exitcontrol::kDestroy);
	auto* session = static_cast<Session*>(handle);
	bool onWorker;
	{
		std::lock_guard<std::mutex> lock(session->mutex);
		onWorker = session->worker.get_id() == std::this_thread::get_id();
		session->ending = true;
		session->endedByWorker = onWorker;
	}
	session->wake.notify_all();
	Unregister(session);
	if (onWorker) {
		// No completion of the session runs after this one returns.
		session->worker.detach();
		return;
	}
	if (session->worker.joinable())
		session->worker.join();
	delete session;
}
