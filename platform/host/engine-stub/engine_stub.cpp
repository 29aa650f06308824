// The scriptable engine stand-in: the four engine entries plus the control
// interface of EngineStub.h.

#include "enginestub/EngineStub.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

namespace enginestub {
namespace {

constexpr int kWorkerThreads = 2;

// The address of this struct is the handle clients get, so the engine holds it by pointer and
// growth of the vector can't move it.
struct SessionState {
	Session info;
	int running = 0; // completions of this session running now
};

// Points at the caller's record without copying it, so the record must live until the completion
// starts. The frame number is copied at submission and can be replaced before delivery.
struct Job {
	SessionState* session;
	PostprocProcessParams* params;
	int32_t frameNum;
};

struct Engine {
	std::mutex mutex;
	std::condition_variable changed;
	std::vector<std::unique_ptr<SessionState>> sessions;
	std::vector<Call> calls;
	std::vector<ProcessCall> processCalls;
	std::vector<std::string> violations;
	std::deque<Job> deferred;
	std::vector<Job> manual;
	std::vector<std::thread> workers;
	// One entry per callback in progress. It lets Destroy and WaitForIdle, when called from inside
	// a callback, leave that callback out of their wait.
	std::vector<std::pair<std::thread::id, SessionState*>> runningOn;
	size_t delivered = 0;
	int nextId = 1;

	CompletionMode mode = CompletionMode::Inline;
	std::mt19937 modeRandom{ 1 };
	int failNext = 0;
	double failShare = 0.0;
	std::mt19937 failRandom{ 1 };
	bool queryPresent = true;
	int32_t queryValue = 0;
	PostprocResult processResult = 0;
	bool recording = true;
	std::atomic<bool> lockFreeInline{ false };
	std::atomic<PostprocResult> lockFreeResult{ 0 };
	// Session addresses, as an allocator hands them out: a destroyed
	// session's address goes to the next session opened (the latest
	// destroyed first), unless the test asks for distinct addresses.
	std::vector<std::unique_ptr<unsigned char>> addresses; // never freed
	std::vector<PostprocHandle> freeAddresses;
	bool distinctAddresses = false;
	PostprocHandle nextAddress = nullptr; // given once, whatever is open there

	// The session now at `handle`: the latest one given that address (an
	// older one there was destroyed before the address was given again).
	// Takes the engine's own handle type, as the entries hand it over.
	// cppcheck-suppress constParameter
	SessionState* Find(PostprocHandle handle)
	{
		for (auto it = sessions.rbegin(); it != sessions.rend(); ++it)
			if ((*it)->info.handle == handle)
				return it->get();
		return nullptr;
	}

	PostprocHandle TakeAddress()
	{
		if (nextAddress)
			return std::exchange(nextAddress, nullptr);
		if (!distinctAddresses && !freeAddresses.empty()) {
			PostprocHandle address = freeAddresses.back();
			freeAddresses.pop_back();
			return address;
		}
		addresses.emplace_back(new unsigned char);
		return addresses.back().get();
	}

	// Every address is free again (Reset): its sessions are forgotten.
	void FreeAllAddresses()
	{
		freeAddresses.clear();
		for (auto it = addresses.rbegin(); it != addresses.rend(); ++it)
			freeAddresses.push_back(it->get());
	}
};

// Lives until exit: late completions and the library's exit-time unload
// must still find it.
Engine& TheEngine()
{
	static Engine* engine = new Engine;
	return *engine;
}

bool RunningOnThisThread(const Engine& e, const SessionState* session)
{
	for (const auto& entry : e.runningOn)
		if (entry.first == std::this_thread::get_id() && entry.second == session)
			return true;
	return false;
}

// Entered and left with the lock held, but it is released around the callback so that the callback
// can call the engine again. Take the job off its queue first, and expect the queues to have
// changed on return.
void Deliver(Engine& e, std::unique_lock<std::mutex>& lock, const Job& job)
{
	job.session->running++;
	e.runningOn.emplace_back(std::this_thread::get_id(), job.session);
	lock.unlock();
	// The completion may free the record (and the cb) while it runs; the
	// stand-in does not touch the record afterwards.
	if (job.params->cb)
		job.params->cb(job.frameNum);
	lock.lock();
	// Looked up afresh, since other threads may have moved the entries meanwhile. Nested callbacks
	// of one session on one thread leave equal entries, so erasing the first match is enough.
	for (auto it = e.runningOn.begin(); it != e.runningOn.end(); ++it) {
		if (it->first == std::this_thread::get_id() && it->second == job.session) {
			e.runningOn.erase(it);
			break;
		}
	}
	// The session still exists here: Destroy waits for callbacks on other threads and doesn't free
	// a session whose own callback called it.
	job.session->running--;
	e.delivered++;
	e.changed.notify_all();
}

// Runs for the life of the process. The lock is free during a callback, so two workers can run
// completions side by side and finish them out of order.
void WorkerLoop()
{
	Engine& e = TheEngine();
	std::unique_lock<std::mutex> lock(e.mutex);
	for (;;) {
		e.changed.wait(lock, [&] { return !e.deferred.empty(); });
		Job job = e.deferred.front();
		e.deferred.pop_front();
		Deliver(e, lock, job);
	}
}

void StartWorkers(Engine& e)
{
	// Needs the mutex held. Detached threads stay in the vector, so it also marks that the workers
	// exist, and Reset leaves them running.
	if (!e.workers.empty())
		return;
	for (int i = 0; i < kWorkerThreads; i++) {
		e.workers.emplace_back(WorkerLoop);
		e.workers.back().detach();
	}
}

void Record(Engine& e, CallKind kind, PostprocHandle handle, SessionState* s, int32_t type)
{
	if (e.recording)
		e.calls.push_back({ kind, handle, s ? s->info.id : 0, type });
}

void Violation(Engine& e, const std::string& what)
{
	e.violations.push_back(what);
}

// A completion is owed only for records that carry a cb.
CompletionMode ModeFor(Engine& e)
{
	if (e.mode != CompletionMode::Mixed)
		return e.mode;
	// Draws only in mixed mode, so a seed repeats the same choices only if the requests arrive in
	// the same order.
	switch (e.modeRandom() % 3) {
	case 0:
		return CompletionMode::Inline;
	case 1:
		return CompletionMode::Deferred;
	default:
		return CompletionMode::Manual;
	}
}

// Must run before the job is delivered or queued, because the completion may free the record.
ProcessCall CopyRequest(SessionState* s, PostprocHandle handle, const PostprocProcessParams* p)
{
	ProcessCall c{};
	c.sessionId = s ? s->info.id : 0;
	c.handle = handle;
	c.sessionType = s ? s->info.params.sessionType : -1;
	c.inputs = p->inputBuffers;
	c.outputs = p->outputBuffers;
	const auto* bytes = reinterpret_cast<const uint8_t*>(p);
	c.recordBytes.assign(bytes, bytes + sizeof(*p));
	size_t cbAt = offsetof(PostprocProcessParams, cb);
	// Clears everything ahead of reserved48, so a field moved there would vanish from recordBytes.
	std::memset(c.recordBytes.data(), 0, offsetof(PostprocProcessParams, reserved48));
	std::memset(c.recordBytes.data() + cbAt, 0, sizeof(p->cb));
	c.privateDataNull = p->privateData == nullptr;
	size_t privateSize = PrivateBlockSize(c.sessionType);
	// An empty privateBlock can also mean that the session type has no block size; privateDataNull
	// tells the two apart.
	if (p->privateData && privateSize) {
		const auto* block = static_cast<const uint8_t*>(p->privateData);
		c.privateBlock.assign(block, block + privateSize);
	}
	c.hasCb = static_cast<bool>(p->cb);
	c.frameNum = p->frameNum;
	c.jpegParam = p->jpegParam;
	c.requestValid = p->requestValid;
	c.auxFlag = p->auxFlag;
	std::memcpy(c.auxBlock, p->auxBlock, sizeof(c.auxBlock));
	std::memcpy(c.auxPair, p->auxPair, sizeof(c.auxPair));
	c.sourceTag = p->sourceTag;
	c.pCameraMetadata = p->pCameraMetadata;
	c.jpegWidth = p->jpegWidth;
	c.jpegHeight = p->jpegHeight;
	c.streamingFlag = p->streamingFlag;
	c.ifeFlag = p->ifeFlag;
	c.yuvParam = p->yuvParam;
	c.tailFlag = p->tailFlag;
	std::memcpy(c.tailBlock, p->tailBlock, sizeof(c.tailBlock));
	return c;
}

} // namespace

void Reset()
{
	Engine& e = TheEngine();
	std::unique_lock<std::mutex> lock(e.mutex);
	e.deferred.clear();
	e.manual.clear();
	e.changed.wait(lock, [&] { return e.runningOn.empty(); });
	e.sessions.clear();
	e.FreeAllAddresses();
	e.distinctAddresses = false;
	e.nextAddress = nullptr;
	e.calls.clear();
	e.processCalls.clear();
	e.violations.clear();
	e.delivered = 0;
	e.nextId = 1;
	e.mode = CompletionMode::Inline;
	e.failNext = 0;
	e.failShare = 0.0;
	e.queryPresent = true;
	e.queryValue = 0;
	e.processResult = 0;
	e.recording = true;
	e.lockFreeInline = false;
	e.lockFreeResult = 0;
}

void FailNextCreates(int count)
{
	Engine& e = TheEngine();
	std::lock_guard<std::mutex> lock(e.mutex);
	e.failNext = count;
}

void SetCreateFailureShare(double share, unsigned seed)
{
	Engine& e = TheEngine();
	std::lock_guard<std::mutex> lock(e.mutex);
	e.failShare = share;
	e.failRandom.seed(seed);
}

void SetQueryAnswer(bool present, int32_t value)
{
	Engine& e = TheEngine();
	std::lock_guard<std::mutex> lock(e.mutex);
	e.queryPresent = present;
	e.queryValue = value;
}

void SetCompletionMode(CompletionMode mode, unsigned seed)
{
	Engine& e = TheEngine();
	std::lock_guard<std::mutex> lock(e.mutex);
	e.mode = mode;
	e.modeRandom.seed(seed);
	if (mode == CompletionMode::Deferred || mode == CompletionMode::Mixed)
		StartWorkers(e);
}

void SetProcessResult(PostprocResult result)
{
	Engine& e = TheEngine();
	std::lock_guard<std::mutex> lock(e.mutex);
	e.processResult = result;
	// Kept equal to processResult for the lock-free path, which can't read the plain field without
	// the mutex.
	e.lockFreeResult = result;
}

void SetLockFreeInline(bool on)
{
	Engine& e = TheEngine();
	std::lock_guard<std::mutex> lock(e.mutex);
	e.lockFreeInline = on;
}

void SetDistinctAddresses(bool on)
{
	Engine& e = TheEngine();
	std::lock_guard<std::mutex> lock(e.mutex);
	e.distinctAddresses = on;
}

void GiveAddressToNextSession(PostprocHandle address)
{
	Engine& e = TheEngine();
	std::lock_guard<std::mutex> lock(e.mutex);
	e.nextAddress = address;
}

void SetRecording(bool on)
{
	Engine& e = TheEngine();
	std::lock_guard<std::mutex> lock(e.mutex);
	e.recording = on;
}

std::vector<Call> Calls()
{
	Engine& e = TheEngine();
	std::lock_guard<std::mutex> lock(e.mutex);
	return e.calls;
}

std::vector<Session> Sessions()
{
	Engine& e = TheEngine();
	std::lock_guard<std::mutex> lock(e.mutex);
	std::vector<Session> out;
	for (auto& s : e.sessions)
		out.push_back(s->info);
	return out;
}

std::vector<ProcessCall> ProcessCalls()
{
	Engine& e = TheEngine();
	std::lock_guard<std::mutex> lock(e.mutex);
	return e.processCalls;
}

std::vector<std::string> Violations()
{
	Engine& e = TheEngine();
	std::lock_guard<std::mutex> lock(e.mutex);
	return e.violations;
}

size_t PendingCompletions()
{
	Engine& e = TheEngine();
	std::lock_guard<std::mutex> lock(e.mutex);
	// A completion already running is in neither queue, so zero doesn't mean idle.
	return e.manual.size() + e.deferred.size();
}

namespace {

// Delivers the pending manual completion at `index`, with the record's own
// number or with `reported`.
void RunManualCompletion(size_t index, const int32_t* reported)
{
	Engine& e = TheEngine();
	std::unique_lock<std::mutex> lock(e.mutex);
	// An index past the end is ignored. Later entries move down after a run: with three pending,
	// running index 0 makes the old index 1 the new 0.
	if (index >= e.manual.size())
		return;
	Job job = e.manual[index];
	if (reported)
		job.frameNum = *reported;
	e.manual.erase(e.manual.begin() + static_cast<std::ptrdiff_t>(index));
	Deliver(e, lock, job);
}

} // namespace

void RunPendingCompletion(size_t index)
{
	RunManualCompletion(index, nullptr);
}

void RunPendingCompletionAs(size_t index, int32_t frameNum)
{
	RunManualCompletion(index, &frameNum);
}

void RunPendingCompletions()
{
	Engine& e = TheEngine();
	std::unique_lock<std::mutex> lock(e.mutex);
	// Reads the front anew each round because callbacks run unlocked. Manual requests they submit
	// are run as well, and those dropped by a Destroy are skipped.
	while (!e.manual.empty()) {
		Job job = e.manual.front();
		e.manual.erase(e.manual.begin());
		Deliver(e, lock, job);
	}
}

void WaitForIdle()
{
	Engine& e = TheEngine();
	std::unique_lock<std::mutex> lock(e.mutex);
	// Pending manual completions don't count, but inline ones running on other threads do.
	e.changed.wait(lock, [&] {
		if (!e.deferred.empty())
			return false;
		for (const auto& entry : e.runningOn)
			if (entry.first != std::this_thread::get_id())
				return false;
		return true;
	});
}

size_t DeliveredCompletions()
{
	Engine& e = TheEngine();
	std::lock_guard<std::mutex> lock(e.mutex);
	return e.delivered;
}

} // namespace enginestub

using namespace enginestub;

extern "C" __attribute__((visibility("default"))) PostprocHandle CameraPostProc_Create(
	const PostprocSessionParams* params)
{
	Engine& e = TheEngine();
	std::lock_guard<std::mutex> lock(e.mutex);
	int32_t type = params ? params->sessionType : -1;
	if (type == kSessionIpeReprocessQuery) {
		Record(e, CallKind::Create, nullptr, nullptr, type);
		return e.queryPresent ? new int32_t(e.queryValue) : nullptr;
	}
	bool fail = !params || type < 0 || type > kSessionMlAwb;
	if (!fail && e.failNext > 0) {
		e.failNext--;
		fail = true;
	}
	if (!fail && e.failShare > 0.0)
		fail = std::uniform_real_distribution<double>(0.0, 1.0)(e.failRandom) < e.failShare;
	if (fail) {
		Record(e, CallKind::Create, nullptr, nullptr, type);
		return nullptr;
	}
	auto session = std::make_unique<SessionState>();
	PostprocHandle handle = e.TakeAddress();
	session->info = { e.nextId++, handle, *params, false, false };
	SessionState* s = session.get();
	e.sessions.push_back(std::move(session));
	Record(e, CallKind::Create, handle, s, type);
	return handle;
}

extern "C" __attribute__((visibility("default"))) PostprocResult CameraPostProc_Process(
	PostprocHandle handle, PostprocProcessParams* params)
{
	Engine& e = TheEngine();
	// Checked before the mutex so that parallel callers don't queue; the two atomics are the only
	// engine state this path reads.
	if (e.lockFreeInline.load(std::memory_order_relaxed)) {
		if (params && params->cb)
			params->cb(params->frameNum);
		return e.lockFreeResult.load(std::memory_order_relaxed);
	}
	std::unique_lock<std::mutex> lock(e.mutex);
	SessionState* s = e.Find(handle);
	Record(e, CallKind::Process, handle, s, s ? s->info.params.sessionType : -1);
	if (!s || s->info.destroyed) {
		Violation(e, s ? "process on a destroyed session" : "process on an unknown handle");
		// The value is 4294967296, whose low 32 bits are zero: a caller that narrows it to 32 bits
		// reads 0.
		return PostprocResult{ 1 } << 32;
	}
	if (!params) {
		Violation(e, "process without a record");
		return PostprocResult{ 1 } << 32;
	}
	if (e.recording)
		e.processCalls.push_back(CopyRequest(s, handle, params));
	// Read before delivery gives up the lock, so a callback that sets another result doesn't
	// change the answer to this call.
	PostprocResult result = e.processResult;
	if (!params->cb)
		return result;

	Job job{ s, params, params->frameNum };
	switch (ModeFor(e)) {
	case CompletionMode::Inline:
		Deliver(e, lock, job);
		break;
	case CompletionMode::Deferred:
		StartWorkers(e);
		e.deferred.push_back(job);
		e.changed.notify_all();
		break;
	default:
		e.manual.push_back(job);
		break;
	}
	return result;
}

extern "C" __attribute__((visibility("default"))) void CameraPostProc_ReleaseResources(PostprocHandle handle)
{
	Engine& e = TheEngine();
	std::lock_guard<std::mutex> lock(e.mutex);
	SessionState* s = e.Find(handle);
	Record(e, CallKind::ReleaseResources, handle, s, s ? s->info.params.sessionType : -1);
	if (!s || s->info.destroyed) {
		Violation(e, s ? "release of a destroyed session" : "release of an unknown handle");
		return;
	}
	// Only sets a flag: the session still accepts requests, and a second release isn't reported.
	s->info.released = true;
}

extern "C" __attribute__((visibility("default"))) void CameraPostProc_Destroy(PostprocHandle handle)
{
	Engine& e = TheEngine();
	std::unique_lock<std::mutex> lock(e.mutex);
	SessionState* s = e.Find(handle);
	Record(e, CallKind::Destroy, handle, s, s ? s->info.params.sessionType : -1);
	if (!s || s->info.destroyed) {
		Violation(e, s ? "destroy of a destroyed session" : "destroy of an unknown handle");
		return;
	}
	if (!s->info.released)
		Violation(e, "destroy without release");

	// After destroy returns no completion of the session runs or starts.
	auto ofSession = [s](const Job& job) { return job.session == s; };
	e.deferred.erase(std::remove_if(e.deferred.begin(), e.deferred.end(), ofSession),
			 e.deferred.end());
	e.manual.erase(std::remove_if(e.manual.begin(), e.manual.end(), ofSession), e.manual.end());
	e.changed.wait(lock, [&] { return s->running == (RunningOnThisThread(e, s) ? 1 : 0); });
	s->info.destroyed = true;
	e.freeAddresses.push_back(handle);

	if (!e.recording) {
		for (auto it = e.sessions.begin(); it != e.sessions.end(); ++it) {
			if (it->get() == s && s->running == 0) {
				e.sessions.erase(it);
				break;
			}
		}
	}
}
