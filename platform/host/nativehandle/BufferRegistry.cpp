/*
 * Maps buffer addresses to handles that stay readable after they are retired, and makes retirement
 * wait for the work that pinned them. Each registration gets its own slot, which mByHandle keeps
 * for good and mByAddress only while it is current. Pin and Unpin count a slot's readers;
 * Register, Unregister and UnregisterAll clear its registered flag, then wait for that count to
 * reach zero. One mutex guards all this state, and the wait lets go of it.
 */
#include "BufferRegistry.h"

#include <android/log.h>

#include <cstdio>

namespace hostplatform {
namespace {

constexpr const char* kLogTag = "hostbuffers";

} // namespace

BufferRegistry& BufferRegistry::Get()
{
	static BufferRegistry* registry = new BufferRegistry; // never destroyed, see the header
	return *registry;
}

BufferRegistry::Slot* BufferRegistry::SlotOf(const void* handle) const
{
	auto it = mByHandle.find(handle);
	return it == mByHandle.end() ? nullptr : it->second;
}

const HostNativeHandle* BufferRegistry::Register(void* addr, size_t size, int32_t stride,
						 int32_t height, const BufferDescription& description)
{
	std::lock_guard<std::mutex> lock(mMutex);
	// The new handle is complete before anyone can see it, and never
	// written again.
	mSlots.emplace_back();
	// Growing a deque at its end leaves existing elements in place, so slot pointers and the
	// handles callers hold stay valid.
	Slot* slot = &mSlots.back();
	slot->handle = { HostNativeHandle::kMagic, addr, size, stride, height, description };
	slot->registered = true;
	mByHandle.emplace(&slot->handle, slot);

	auto it = mByAddress.find(addr);
	Slot* previous = it == mByAddress.end() ? nullptr : it->second;
	// The new slot takes over the address before the wait below releases the mutex, so a lookup
	// made meanwhile already gets the new handle.
	mByAddress[addr] = slot;
	if (previous) {
		previous->registered = false;
		WaitUnpinned(previous, "RegisterBuffer");
	}
	return &slot->handle;
}

void BufferRegistry::Retire(Slot* slot)
{
	slot->registered = false;
	mByAddress.erase(slot->handle.addr);
}

void BufferRegistry::Unregister(void* addr)
{
	std::lock_guard<std::mutex> lock(mMutex);
	auto it = mByAddress.find(addr);
	if (it == mByAddress.end())
		return;
	Slot* slot = it->second;
	Retire(slot);
	WaitUnpinned(slot, "UnregisterBuffer");
}

void BufferRegistry::UnregisterAll()
{
	std::lock_guard<std::mutex> lock(mMutex);
	// Slots are gathered first because WaitUnpinned releases the mutex, and another thread could
	// then change mByAddress in the middle of a loop over it.
	std::vector<Slot*> retired;
	retired.reserve(mByAddress.size());
	for (auto& entry : mByAddress) {
		entry.second->registered = false;
		retired.push_back(entry.second);
	}
	mByAddress.clear();
	for (Slot* slot : retired)
		WaitUnpinned(slot, "UnregisterAllBuffers");
}

void BufferRegistry::WaitUnpinned(Slot* slot, const char* what)
{
	if (slot->pins == 0)
		return;
	__android_log_print(ANDROID_LOG_WARN, kLogTag,
			    "%s: buffer %p is read by %s; waiting until that work is done", what,
			    slot->handle.addr, slot->lastUser);
	// Waiting unlocks the mutex the caller holds, so that Unpin can get in, and locks it again
	// before returning. No pin can be added meanwhile: callers clear the registered flag first,
	// and Pin refuses such a slot.
	while (slot->pins > 0)
		mUnpinned.wait(mMutex);
}

const HostNativeHandle* BufferRegistry::Find(void* addr, const char* name, bool withParams)
{
	std::lock_guard<std::mutex> lock(mMutex);
	if (mRecording)
		mCalls.push_back({ addr, name, withParams });
	auto it = mByAddress.find(addr);
	return it == mByAddress.end() ? nullptr : &it->second->handle;
}

const HostNativeHandle* BufferRegistry::Resolve(const void* handle)
{
	std::lock_guard<std::mutex> lock(mMutex);
	Slot* slot = SlotOf(handle);
	return slot && slot->registered ? &slot->handle : nullptr;
}

HandleState BufferRegistry::StateOf(const void* handle)
{
	std::lock_guard<std::mutex> lock(mMutex);
	Slot* slot = SlotOf(handle);
	if (!slot)
		return HandleState::Unknown;
	return slot->registered ? HandleState::Registered : HandleState::Retired;
}

HandleState BufferRegistry::Pin(const void* handle, const char* user, const HostNativeHandle** record)
{
	std::lock_guard<std::mutex> lock(mMutex);
	Slot* slot = SlotOf(handle);
	if (!slot)
		return HandleState::Unknown;
	if (!slot->registered)
		return HandleState::Retired;
	slot->pins++;
	std::snprintf(slot->lastUser, sizeof(slot->lastUser), "%s", user ? user : "engine work");
	*record = &slot->handle;
	return HandleState::Registered;
}

void BufferRegistry::Unpin(const void* handle)
{
	std::lock_guard<std::mutex> lock(mMutex);
	// Retired slots are still found here, which is what lets the last Unpin wake a waiting
	// Unregister.
	Slot* slot = SlotOf(handle);
	if (!slot || slot->pins == 0)
		return;
	if (--slot->pins == 0)
		mUnpinned.notify_all();
}

void BufferRegistry::SetRecording(bool on)
{
	std::lock_guard<std::mutex> lock(mMutex);
	mRecording = on;
}

std::vector<LookupCall> BufferRegistry::Calls()
{
	std::lock_guard<std::mutex> lock(mMutex);
	return mCalls;
}

void BufferRegistry::ClearCalls()
{
	std::lock_guard<std::mutex> lock(mMutex);
	mCalls.clear();
}

} // namespace hostplatform
