// The registry behind the host buffer functions: which handle each
// registered address has now, the retired handles that work still pins,
// and the waits of the calls that retire them. Its memory follows what is
// registered (and pinned) now: a handle's slot is reclaimed when the handle
// is retired and no work pins it (HandleTable.h).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "HandleTable.h"
#include "ThreadAnnotations.h"
#include "hostplatform/HostBuffers.h"

namespace hostplatform {

class BufferRegistry
{
public:
	// The process's registry; never destroyed, so that a late completion
	// or a static destructor still finds it.
	static BufferRegistry& Get();

	void* Register(void* addr, size_t size, int32_t stride, int32_t height,
		       const BufferDescription& description) EXCLUDES(mMutex);
	void Unregister(void* addr) EXCLUDES(mMutex);
	void UnregisterAll() EXCLUDES(mMutex);

	// The handle of `addr` now and a copy of its record, or null (said
	// once per address, naming `name`). Recorded while recording is on.
	void* Find(void* addr, const char* name, bool withParams, HostNativeHandle* record)
		EXCLUDES(mMutex);
	bool Resolve(const void* handle, HostNativeHandle* record) EXCLUDES(mMutex);
	HandleState StateOf(const void* handle) EXCLUDES(mMutex);
	HandleState Pin(const void* handle, const char* user, const HostNativeHandle** record)
		EXCLUDES(mMutex);
	void Unpin(const void* handle) EXCLUDES(mMutex);

	void SetRecording(bool on) EXCLUDES(mMutex);
	std::vector<LookupCall> Calls() EXCLUDES(mMutex);
	void ClearCalls() EXCLUDES(mMutex);

private:
	// An address that is registered now, or whose retired handles work
	// still pins; forgotten when neither.
	struct Address {
		uint32_t current = 0;  // its handle's slot, as index + 1; 0: not registered
		uint32_t draining = 0; // head of its draining slots, as index + 1
	};
	using AddressMap = std::unordered_map<void*, Address>;

	// Addresses whose failed lookups were said; started again when full,
	// so that a program asking for ever new addresses keeps a bounded set.
	static constexpr size_t kReportedLimit = 4096;

	BufferRegistry() = default;
	// Retires the address's current handle: its slot is reclaimed now, or
	// joins the address's draining slots until its last pin ends.
	void RetireCurrent(AddressMap::iterator it) REQUIRES(mMutex);
	// Forgets the address when nothing of it is left.
	void ForgetIfEmpty(AddressMap::iterator it) REQUIRES(mMutex);
	// A slot of `address` retired at or before `upTo` that work still pins.
	HandleTable::Slot* DrainingSince(const Address& address, uint64_t upTo) REQUIRES(mMutex);
	// Waits until no work pins a handle of `*addr` (of any address when
	// `addr` is null) that was retired at or before `upTo`; logs one line
	// naming `what` and the work it waited for, if it had to.
	void WaitDrained(void* const* addr, uint64_t upTo, const char* what) REQUIRES(mMutex);
	HandleTable::Slot* FirstDraining(void* const* addr, uint64_t upTo) REQUIRES(mMutex);
	void Unlink(HandleTable::Slot& slot, uint32_t index) REQUIRES(mMutex);
	void Record(void* addr, const char* name, bool withParams) REQUIRES(mMutex);
	void ReportUnknown(void* addr, const char* name) REQUIRES(mMutex);

	mutable std::mutex mMutex;
	std::condition_variable_any mUnpinned;
	HandleTable mTable GUARDED_BY(mMutex);
	AddressMap mByAddress GUARDED_BY(mMutex);
	uint64_t mRetirements GUARDED_BY(mMutex) = 0;
	std::unordered_set<void*> mReported GUARDED_BY(mMutex);
	std::vector<LookupCall> mCalls GUARDED_BY(mMutex);
	bool mRecording GUARDED_BY(mMutex) = false;
};

} // namespace hostplatform
