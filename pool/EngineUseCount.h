// What the engine library is in use for: the calls inside it right now and
// the sessions it created that are still open. The adapter unloads the
// engine at exit only when both are zero, and from then on admits no call,
// so that no thread ever jumps into an unloaded library.
//
// Engine calls on different threads must not slow each other down: the
// counts are kept in shards (each on its own cache line) chosen by the
// calling thread's identity, and a call touches only the shard it entered
// (which is the one it leaves) and reads the shared retired mark. The
// exit step marks the engine "deciding" first and sums the shards after; a
// call counts itself first and reads the mark after. With every one of
// these operations sequentially consistent, either the exit step sees the
// call or the call sees the mark. A call that finds the step deciding
// steps back and waits for its verdict (a few loads, never blocked), so no
// call is refused unless the engine was really retired.
#pragma once

#include <atomic>
#include <cstdint>

class EngineUseCount
{
	struct alignas(64) Shard {
		std::atomic<int64_t> calls{ 0 };
		// Opened minus ended on this shard's threads; a session may end on
		// another thread than it opened on, so only the sum means anything.
		std::atomic<int64_t> sessions{ 0 };
	};

public:
	// One engine call. While it is admitted the engine library stays mapped.
	class Call
	{
	public:
		explicit Call(EngineUseCount& count);
		~Call();
		Call(const Call&) = delete;
		Call& operator=(const Call&) = delete;

		// False once the engine has been retired: the caller must not call it.
		bool Admitted() const { return mShard != nullptr; }
		// This call created a session that stays open after it.
		void OpenedSession() { mSessionChange = 1; }
		// This call ended a session.
		void ClosedSession() { mSessionChange = -1; }

	private:
		Shard* mShard;
		int mSessionChange;
	};

	EngineUseCount() = default;
	EngineUseCount(const EngineUseCount&) = delete;
	EngineUseCount& operator=(const EngineUseCount&) = delete;

	// Retires the engine if no call is inside it and no session is open:
	// true then, and every later call is refused. False, and nothing
	// changed, while the engine is in use or after it was retired.
	bool RetireIfUnused();

	bool Retired() const;
	// In the child of a fork(): an exit step that a parent thread was
	// deciding will never decide here, so the engine is open again (it is
	// mapped in the child as in the parent). A retired engine stays retired.
	void ForgetExitStepAfterFork();
	// Sessions opened and not yet ended (negative only if handles that were
	// never opened were ended).
	int64_t OpenSessions() const;

private:
	static constexpr int kShards = 16;

	Shard* Enter();
	static void Leave(Shard* shard, int sessionChange);
	int64_t CallsInProgress() const;

	enum State : int { kOpen, kDeciding, kRetired };

	Shard mShards[kShards];
	std::atomic<int> mState{ kOpen };
};
