#include "EngineUseCount.h"

#include <functional>
#include <thread>

namespace {

// The shard of the calling thread, from its identity: no thread-local
// storage, whose first use on a thread in a loaded library may allocate.
// Threads may share a shard (only slower, never wrong): a call leaves the
// shard it entered, whichever thread ends it.
int ThreadShard(int shards)
{
	size_t id = std::hash<std::thread::id>{}(std::this_thread::get_id());
	// Thread identities are often aligned addresses; the multiply spreads
	// the high bits that differ into the low bits that choose.
	uint64_t mixed = static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull;
	return static_cast<int>((mixed >> 32) % static_cast<uint64_t>(shards));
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

void EngineUseCount::ForgetExitStepAfterFork()
{
	int deciding = kDeciding;
	mState.compare_exchange_strong(deciding, kOpen);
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
