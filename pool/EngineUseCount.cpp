#include "EngineUseCount.h"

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
	// Counted first, checked second (see the header).
	shard.calls.fetch_add(1);
	if (!mRetired.load())
		return &shard;
	shard.calls.fetch_sub(1);
	return nullptr;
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
	if (mRetired.load() || OpenSessions() != 0)
		return false;
	mRetired.store(true);
	// Calls first: once every shard has been seen without a call, no
	// session can change any more.
	if (CallsInProgress() == 0 && OpenSessions() == 0)
		return true;
	mRetired.store(false);
	return false;
}

bool EngineUseCount::Retired() const
{
	return mRetired.load();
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
