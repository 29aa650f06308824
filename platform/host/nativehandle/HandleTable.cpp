#include "HandleTable.h"

namespace hostplatform {

static_assert(sizeof(void*) == 8, "a handle token holds a slot index and a 32-bit generation");

uint32_t HandleTable::Take() noexcept
{
	uint32_t index = kNoSlot;
	if (mFreeHead) {
		index = mFreeHead - 1;
		mFreeHead = mSlots[index].nextFree;
	} else {
		if (mSlots.size() > kMaxIndex)
			return kNoSlot;
		try {
			mSlots.emplace_back();
		} catch (...) { // no memory for a slot: the registration is refused
			return kNoSlot;
		}
		index = static_cast<uint32_t>(mSlots.size() - 1);
	}
	Slot& slot = mSlots[index];
	slot.use = Use::Registered;
	slot.pins = 0;
	slot.nextDraining = 0;
	slot.nextFree = 0;
	slot.lastUser[0] = '\0';
	return index;
}

void HandleTable::Release(uint32_t index) noexcept
{
	Slot& slot = mSlots[index];
	slot.use = Use::Free;
	slot.record = {};
	if (++slot.generation == UINT32_MAX)
		return; // every generation handed out: the slot is never used again
	// Allocates nothing: ending a handle cannot fail.
	slot.nextFree = mFreeHead;
	mFreeHead = index + 1;
}

void* HandleTable::TokenOf(uint32_t index) const
{
	const uintptr_t token =
		kTag << 56 | static_cast<uintptr_t>(index) << 32 | mSlots[index].generation;
	return reinterpret_cast<void*>(token);
}

HandleState HandleTable::Decode(const void* token, uint32_t* index) const
{
	const uintptr_t value = reinterpret_cast<uintptr_t>(token);
	if (value >> 56 != kTag)
		return HandleState::Unknown;
	const uint32_t slotIndex = static_cast<uint32_t>(value >> 32) & kMaxIndex;
	const uint32_t generation = static_cast<uint32_t>(value);
	if (slotIndex >= mSlots.size() || generation == 0)
		return HandleState::Unknown;
	const Slot& slot = mSlots[slotIndex];
	if (generation < slot.generation)
		return HandleState::Retired; // reclaimed since
	if (generation > slot.generation || slot.use == Use::Free)
		return HandleState::Unknown; // never handed out
	*index = slotIndex;
	return slot.use == Use::Registered ? HandleState::Registered : HandleState::Retired;
}

} // namespace hostplatform
