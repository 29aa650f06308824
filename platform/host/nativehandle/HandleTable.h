// The registry's handles: a table of slots, each holding one buffer's
// record, and the handle a token naming a slot and its generation. A slot
// is used again once its handle is retired and no work pins it; its
// generation then moves on, so a stale token never names the new buffer.
//
//   Free --Take--> Registered --Retire--> Draining --last Unpin--> Free
//                        \------Retire (no pin)------------------/
//
// A token is 0x48 in its top byte (never a user-space address on the
// hosts this runs on), the slot's index in the next 24 bits and the
// generation in the low 32. Every generation of a slot below its current
// one was handed out exactly once; a slot whose generation would reach the
// largest value is never used again (one slot in 4 billion uses of it), so
// no token is ever handed out twice. At most 2^24 handles exist at once
// (registered, or retired and pinned); a registration beyond is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "hostplatform/HostBuffers.h"

namespace hostplatform {

class HandleTable
{
public:
	enum class Use : uint8_t {
		Free,       // holds no handle
		Registered, // its address's handle now
		Draining,   // retired, still pinned by work
	};

	struct Slot {
		HostNativeHandle record{};
		uint32_t generation = 1; // of the handle it holds, or of the next one when free
		Use use = Use::Free;
		int pins = 0;
		uint64_t retiredAt = 0;    // the registry's retirement count when it was retired
		uint32_t nextDraining = 0; // the next draining slot of the same address, as index + 1
		uint32_t nextFree = 0;     // the next free slot, as index + 1 (free slots only)
		char lastUser[96] = {};    // the latest work that pinned it
	};

	static constexpr uint32_t kNoSlot = UINT32_MAX;

	// A free slot, now Registered, or kNoSlot when the table is full or no
	// memory is left. Its record is the caller's to fill before the token
	// is handed out.
	uint32_t Take() noexcept;
	// Makes a slot free again (its handle reclaimed): its generation moves
	// on, and it goes back to the free list unless that generation is the
	// last.
	void Release(uint32_t index) noexcept;

	Slot& At(uint32_t index) { return mSlots[index]; }
	void* TokenOf(uint32_t index) const;

	// The slot `token` names and how it stands: Registered or Retired with
	// `*index` set when the token is of the slot's current generation
	// (Retired: draining), Retired without it when the token is of an
	// earlier generation, Unknown when no token of this table has that value.
	HandleState Decode(const void* token, uint32_t* index) const;

	// Slots made so far: a bound on the indices.
	size_t Size() const { return mSlots.size(); }

private:
	static constexpr uintptr_t kTag = 0x48;
	static constexpr uint32_t kMaxIndex = (1u << 24) - 1;

	std::deque<Slot> mSlots; // never moves a slot: a pinned record stays put
	uint32_t mFreeHead = 0;  // the last slot freed, as index + 1: a list through nextFree
};

} // namespace hostplatform
