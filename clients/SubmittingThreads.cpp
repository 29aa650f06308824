#include "SubmittingThreads.h"

#include <cstdint>
#include <functional>

#include "Log.h"

namespace rp {

SubmittingThreads::Group SubmittingThreads::sGroups[kGroups];

SubmittingThreads::Group& SubmittingThreads::GroupOf(std::thread::id thread)
{
	// Thread identities are often aligned addresses; the multiply spreads
	// the high bits that differ into the low bits that choose.
	uint64_t mixed =
		static_cast<uint64_t>(std::hash<std::thread::id>{}(thread)) * 0x9E3779B97F4A7C15ull;
	return sGroups[(mixed >> 32) % kGroups];
}

SubmittingThreads::Scope::Scope(const void* client) : mSlot(nullptr)
{
	std::thread::id self = std::this_thread::get_id();
	for (Slot& slot : GroupOf(self).slots) {
		const void* free = nullptr;
		if (slot.client.compare_exchange_strong(free, client)) {
			slot.thread.store(self);
			mSlot = &slot;
			return;
		}
	}
}

SubmittingThreads::Scope::~Scope()
{
	if (!mSlot)
		return;
	// The thread goes first, so that nobody takes the slot's next owner's
	// client for this thread's.
	mSlot->thread.store(std::thread::id());
	mSlot->client.store(nullptr);
}

bool SubmittingThreads::IsSubmitting(const void* client)
{
	std::thread::id self = std::this_thread::get_id();
	for (const Slot& slot : GroupOf(self).slots) {
		if (slot.client.load() == client && slot.thread.load() == self)
			return true;
	}
	return false;
}

void LogCalledFromOwnCompletion(const char* tag, const char* function)
{
	RP_LOG(kLogError, tag, "%s: called from inside its own completion, refused", function);
}

} // namespace rp
