#include "EngineUseCount.h"

#include <thread>

namespace {

// Each thread keeps to one shard, handed out in turn, so that up to
// kShards threads never share a cache line.
std::atomic<unsigned> gNextShard{ 0 };
thread_local int tShard = -1;

int ThreadShard(int shards)
{
	if (tShard < 0)
		tShard = static_cast<int>(gNextShard.fetch_add(1, std::memory_order_relaxed) %
					  static_cast<unsigned>(shards));
	return tShard;
}

} // namespace

EngineUseCount::Call::Call(EngineUseCount& count) : mShard(count.Enter()), mSessionChange(0)
{
}

EngineUseCount::Call::~Call()
{
	if (mShard)
		Leave(mShard, mSessionChange);
}

EngineUseCount::Shard* EngineUseCount::Enter()
{
	Shard& shard = mShards[ThreadShard(kShards)];
	for (;;) {
		// Counted first, checked second (see the header).
		shard.calls.fetch_add(1);
		int state = mState.load();
		if (state == kOpen)
			return &shard;
		shard.calls.fetch_sub(1);
		if (state == kRetired)
			return nullptr;
		// Stepped back while the exit step decides; it waits for nobody,
		// so this is a short wait.
		while (mState.load() == kDeciding)
			std::this_thread::yield();
	}
}

void EngineUseCount::Leave(Shard* shard, int sessionChange)
{
	// The session changes before the call stops counting, so the exit step
	// never sees the engine unused in between.
	if (sessionChange != 0)
		shard->sessions.fetch_add(sessionChange);
	shard->calls.fetch_sub(1);
}

bool EngineUseCount::RetireIfUnused()
{
	// A quick look first, so that the usual exit with a session open makes
	// no caller wait.
	if (mState.load() != kOpen || OpenSessions() != 0)
		return false;
	int open = kOpen;
	if (!mState.compare_exchange_strong(open, kDeciding))
		return false;
	// Calls first: once every shard has been seen without a call, no
	// session can change any more.
	bool unused = CallsInProgress() == 0 && OpenSessions() == 0;
	mState.store(unused ? kRetired : kOpen);
	return unused;
}

bool EngineUseCount::Retired() const
{
	return mState.load() == kRetired;
}

int64_t EngineUseCount::CallsInProgress() const
{
	int64_t calls = 0;
	for (const Shard& shard : mShards)
		calls += shard.calls.load();
	return calls;
}

int64_t EngineUseCount::OpenSessions() const
{
	int64_t sessions = 0;
	for (const Shard& shard : mShards)
		sessions += shard.sessions.load();
	return sessions;
}
