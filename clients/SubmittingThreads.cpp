#include "SubmittingThreads.h"

#include "Log.h"

namespace rp {

SubmittingThreads::Slot SubmittingThreads::sSlots[kSlots];

SubmittingThreads::Scope::Scope(const void* client) : mSlot(-1)
{
	for (int i = 0; i < kSlots; i++) {
		const void* free = nullptr;
		if (sSlots[i].client.compare_exchange_strong(free, client)) {
			sSlots[i].thread.store(std::this_thread::get_id());
			mSlot = i;
			return;
		}
	}
}

SubmittingThreads::Scope::~Scope()
{
	if (mSlot < 0)
		return;
	// The thread goes first, so that nobody takes the slot's next owner's
	// client for this thread's.
	sSlots[mSlot].thread.store(std::thread::id());
	sSlots[mSlot].client.store(nullptr);
}

bool SubmittingThreads::IsSubmitting(const void* client)
{
	std::thread::id self = std::this_thread::get_id();
	for (const Slot& slot : sSlots) {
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
