#include "EngineUseCount.h"

namespace {

constexpr uint64_t kOneCall = 1;
constexpr uint64_t kOneSession = uint64_t{ 1 } << 32;
constexpr uint64_t kSessionMask = ((uint64_t{ 1 } << 31) - 1) << 32;
constexpr uint64_t kRetired = uint64_t{ 1 } << 63;

} // namespace

EngineUseCount::Call::Call(EngineUseCount& count)
	: mCount(count), mAdmitted(count.Enter()), mSessionChange(0)
{
}

EngineUseCount::Call::~Call()
{
	if (mAdmitted)
		mCount.Leave(mSessionChange);
}

bool EngineUseCount::Enter()
{
	// Counted first, checked second: the exit step retires only a word that
	// is exactly zero, so either it sees this call or this call sees it.
	uint64_t before = mState.fetch_add(kOneCall, std::memory_order_acq_rel);
	if ((before & kRetired) == 0)
		return true;
	mState.fetch_sub(kOneCall, std::memory_order_acq_rel);
	return false;
}

void EngineUseCount::Leave(int sessionChange)
{
	if (sessionChange > 0) {
		// The session is counted before the call stops counting, so the
		// engine is never seen unused in between.
		mState.fetch_add(kOneSession - kOneCall, std::memory_order_acq_rel);
		return;
	}
	if (sessionChange == 0) {
		mState.fetch_sub(kOneCall, std::memory_order_acq_rel);
		return;
	}
	// A destroy of a handle this count never saw open (a caller's mistake)
	// must not borrow from the retired bit.
	uint64_t state = mState.load(std::memory_order_relaxed);
	uint64_t next;
	do {
		next = state - kOneCall;
		if ((state & kSessionMask) != 0)
			next -= kOneSession;
	} while (!mState.compare_exchange_weak(state, next, std::memory_order_acq_rel,
					       std::memory_order_relaxed));
}

bool EngineUseCount::RetireIfUnused()
{
	uint64_t unused = 0;
	return mState.compare_exchange_strong(unused, kRetired, std::memory_order_acq_rel,
					      std::memory_order_acquire);
}

bool EngineUseCount::Retired() const
{
	return (mState.load(std::memory_order_acquire) & kRetired) != 0;
}

uint32_t EngineUseCount::OpenSessions() const
{
	return static_cast<uint32_t>((mState.load(std::memory_order_acquire) & kSessionMask) >> 32);
}
