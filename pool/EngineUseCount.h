// What the engine library is in use for: the calls inside it right now and
// the sessions it created that are still open. The adapter unloads the
// engine at exit only when both are zero, and from then on admits no call,
// so that no thread ever jumps into an unloaded library.
//
// One atomic word holds both counts and the retired mark, so that the exit
// step's "nothing in use" test and its "admit no more" switch are a single
// step that no call can slip between. Engine calls never wait for each
// other: entering and leaving are single atomic updates.
#pragma once

#include <atomic>
#include <cstdint>

class EngineUseCount
{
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
		bool Admitted() const { return mAdmitted; }
		// This call created a session that stays open after it.
		void OpenedSession() { mSessionChange = 1; }
		// This call ended a session.
		void ClosedSession() { mSessionChange = -1; }

	private:
		EngineUseCount& mCount;
		bool mAdmitted;
		int mSessionChange;
	};

	EngineUseCount() = default;
	EngineUseCount(const EngineUseCount&) = delete;
	EngineUseCount& operator=(const EngineUseCount&) = delete;

	// Retires the engine if no call is inside it and no session is open:
	// true then, and every later call is refused. False (and nothing
	// changed) while the engine is in use.
	bool RetireIfUnused();

	bool Retired() const;
	uint32_t OpenSessions() const;

private:
	bool Enter();
	void Leave(int sessionChange);

	// Low 32 bits: calls in progress. Bits 32 to 62: open sessions.
	// Bit 63: retired.
	std::atomic<uint64_t> mState{ 0 };
};
