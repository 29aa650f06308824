#include "BufferRegistry.h"

#include <android/log.h>

#include <cstdio>
#include <new>

namespace hostplatform {
namespace {

constexpr const char* kLogTag = "hostbuffers";

} // namespace

BufferRegistry& BufferRegistry::Get()
{
	static BufferRegistry* registry = new BufferRegistry; // never destroyed, see the header
	return *registry;
}

void* BufferRegistry::Register(void* addr, size_t size, int32_t stride, int32_t height,
			       const BufferDescription& description)
{
	std::lock_guard<std::mutex> lock(mMutex);
	const uint32_t index = mTable.Take();
	if (index == HandleTable::kNoSlot) {
		__android_log_print(ANDROID_LOG_ERROR, kLogTag,
				    "RegisterBuffer: no room for buffer %p (%zu handles exist)",
				    addr, mTable.Size());
		return nullptr;
	}
	AddressMap::iterator it;
	try {
		it = mByAddress.emplace(addr, Address{}).first;
	} catch (const std::bad_alloc&) {
		mTable.Release(index);
		__android_log_print(ANDROID_LOG_ERROR, kLogTag,
				    "RegisterBuffer: no memory to register buffer %p", addr);
		return nullptr;
	}
	// The record is complete before anyone can see its handle, and not
	// written again while the handle is out.
	mTable.At(index).record = {
		HostNativeHandle::kMagic, addr, size, stride, height, description
	};
	if (it->second.current)
		RetireCurrent(it);
	it->second.current = index + 1;
	mReported.erase(addr);
	// Taken before the wait: another thread may retire this handle while
	// the lock is let go, and its slot may hold another buffer's by then.
	void* handle = mTable.TokenOf(index);
	WaitDrained(&addr, mRetirements, "RegisterBuffer");
	return handle;
}

void BufferRegistry::Unregister(void* addr)
{
	std::lock_guard<std::mutex> lock(mMutex);
	auto it = mByAddress.find(addr);
	if (it == mByAddress.end())
		return;
	if (it->second.current)
		RetireCurrent(it);
	ForgetIfEmpty(it);
	// Also when another thread retired the address first: the caller may
	// free the memory once this returns.
	WaitDrained(&addr, mRetirements, "UnregisterBuffer");
}

void BufferRegistry::UnregisterAll()
{
	std::lock_guard<std::mutex> lock(mMutex);
	for (auto it = mByAddress.begin(); it != mByAddress.end();) {
		auto next = std::next(it);
		if (it->second.current)
			RetireCurrent(it);
		ForgetIfEmpty(it);
		it = next;
	}
	WaitDrained(nullptr, mRetirements, "UnregisterAllBuffers");
}

void BufferRegistry::RetireCurrent(AddressMap::iterator it)
{
	const uint32_t index = it->second.current - 1;
	it->second.current = 0;
	HandleTable::Slot& slot = mTable.At(index);
	if (slot.pins == 0) {
		mTable.Release(index);
		return;
	}
	slot.use = HandleTable::Use::Draining;
	slot.retiredAt = ++mRetirements;
	slot.nextDraining = it->second.draining;
	it->second.draining = index + 1;
}

void BufferRegistry::ForgetIfEmpty(AddressMap::iterator it)
{
	if (!it->second.current && !it->second.draining)
		mByAddress.erase(it);
}

HandleTable::Slot* BufferRegistry::DrainingSince(const Address& address, uint64_t upTo)
{
	for (uint32_t next = address.draining; next;) {
		HandleTable::Slot& slot = mTable.At(next - 1);
		if (slot.retiredAt <= upTo)
			return &slot;
		next = slot.nextDraining;
	}
	return nullptr;
}

HandleTable::Slot* BufferRegistry::FirstDraining(void* const* addr, uint64_t upTo)
{
	if (addr) {
		auto it = mByAddress.find(*addr);
		return it == mByAddress.end() ? nullptr : DrainingSince(it->second, upTo);
	}
	for (const auto& entry : mByAddress) {
		if (HandleTable::Slot* slot = DrainingSince(entry.second, upTo))
			return slot;
	}
	return nullptr;
}

void BufferRegistry::WaitDrained(void* const* addr, uint64_t upTo, const char* what)
{
	HandleTable::Slot* busy = FirstDraining(addr, upTo);
	if (!busy)
		return;
	__android_log_print(ANDROID_LOG_WARN, kLogTag,
			    "%s: buffer %p is read by %s; waiting until that work is done", what,
			    busy->record.addr, busy->lastUser);
	// Retired slots take no new pin, so this ends with the work that
	// pinned them; later retirements are not waited for.
	while (FirstDraining(addr, upTo))
		mUnpinned.wait(mMutex);
}

void BufferRegistry::Unlink(HandleTable::Slot& slot, uint32_t index)
{
	auto it = mByAddress.find(slot.record.addr);
	if (it == mByAddress.end())
		return; // never: a draining slot's address is known
	uint32_t* link = &it->second.draining;
	while (*link && *link != index + 1)
		link = &mTable.At(*link - 1).nextDraining;
	if (*link)
		*link = slot.nextDraining;
	ForgetIfEmpty(it);
}

void* BufferRegistry::Find(void* addr, const char* name, bool withParams, HostNativeHandle* record)
{
	std::lock_guard<std::mutex> lock(mMutex);
	Record(addr, name, withParams);
	auto it = mByAddress.find(addr);
	if (it == mByAddress.end() || !it->second.current) {
		ReportUnknown(addr, name);
		return nullptr;
	}
	const uint32_t index = it->second.current - 1;
	*record = mTable.At(index).record;
	return mTable.TokenOf(index);
}

void BufferRegistry::Record(void* addr, const char* name, bool withParams)
{
	if (!mRecording)
		return;
	try {
		mCalls.push_back({ addr, name, withParams });
	} catch (const std::bad_alloc&) { // a test aid: the call goes unrecorded
	}
}

void BufferRegistry::ReportUnknown(void* addr, const char* name)
{
	if (mReported.count(addr))
		return;
	try {
		if (mReported.size() >= kReportedLimit)
			mReported.clear();
		mReported.insert(addr);
	} catch (const std::bad_alloc&) { // said again next time
	}
	__android_log_print(
		ANDROID_LOG_ERROR, kLogTag,
		"GetNativeHandle: %p (asked for as \"%s\") is no registered buffer; its "
		"request gets a null handle (register it with RegisterBuffer)",
		addr, name);
}

bool BufferRegistry::Resolve(const void* handle, HostNativeHandle* record)
{
	std::lock_guard<std::mutex> lock(mMutex);
	uint32_t index = HandleTable::kNoSlot;
	if (mTable.Decode(handle, &index) != HandleState::Registered)
		return false;
	*record = mTable.At(index).record;
	return true;
}

HandleState BufferRegistry::StateOf(const void* handle)
{
	std::lock_guard<std::mutex> lock(mMutex);
	uint32_t index = HandleTable::kNoSlot;
	return mTable.Decode(handle, &index);
}

HandleState BufferRegistry::Pin(const void* handle, const char* user, const HostNativeHandle** record)
{
	std::lock_guard<std::mutex> lock(mMutex);
	uint32_t index = HandleTable::kNoSlot;
	const HandleState state = mTable.Decode(handle, &index);
	if (state != HandleState::Registered)
		return state;
	HandleTable::Slot& slot = mTable.At(index);
	slot.pins++;
	std::snprintf(slot.lastUser, sizeof(slot.lastUser), "%s", user ? user : "engine work");
	// Stays put and unwritten while pinned: the slot is reclaimed only
	// after its last pin.
	*record = &slot.record;
	return HandleState::Registered;
}

void BufferRegistry::Unpin(const void* handle)
{
	std::lock_guard<std::mutex> lock(mMutex);
	uint32_t index = HandleTable::kNoSlot;
	if (mTable.Decode(handle, &index) == HandleState::Unknown || index == HandleTable::kNoSlot)
		return;
	HandleTable::Slot& slot = mTable.At(index);
	if (slot.pins == 0 || --slot.pins > 0)
		return;
	if (slot.use == HandleTable::Use::Draining) {
		Unlink(slot, index);
		mTable.Release(index);
		mUnpinned.notify_all();
	}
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
	mCalls.shrink_to_fit();
}

} // namespace hostplatform
