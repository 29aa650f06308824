// The registry behind the host buffer functions: which handle each
// registered address has now, every handle ever handed out (kept readable
// for the life of the process), and the engine work that pins them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ThreadAnnotations.h"
#include "hostplatform/HostBuffers.h"

namespace hostplatform {

class BufferRegistry
{
public:
	// The process's registry; never destroyed, so that a late completion
	// or a static destructor still finds it.
	static BufferRegistry& Get();

	const HostNativeHandle* Register(void* addr, size_t size, int32_t stride, int32_t height,
					 const BufferDescription& description) EXCLUDES(mMutex);
	void Unregister(void* addr) EXCLUDES(mMutex);
	void UnregisterAll() EXCLUDES(mMutex);

	// The live handle of `addr`, recording the lookup while recording is on.
	const HostNativeHandle* Find(void* addr, const char* name, bool withParams) EXCLUDES(mMutex);
	const HostNativeHandle* Resolve(const void* handle) EXCLUDES(mMutex);
	HandleState StateOf(const void* handle) EXCLUDES(mMutex);
	HandleState Pin(const void* handle, const char* user, const HostNativeHandle** record)
		EXCLUDES(mMutex);
	void Unpin(const void* handle) EXCLUDES(mMutex);

	void SetRecording(bool on) EXCLUDES(mMutex);
	std::vector<LookupCall> Calls() EXCLUDES(mMutex);
	void ClearCalls() EXCLUDES(mMutex);

private:
	// One handle with its bookkeeping. The handle comes first, so that the
	// handle's address is the slot's.
	struct Slot {
		HostNativeHandle handle;
		bool registered = false;
		int pins = 0;
		char lastUser[96] = {}; // the latest work that pinned it
	};

	BufferRegistry() = default;
	Slot* SlotOf(const void* handle) const REQUIRES(mMutex);
	// Retires `slot`, which must be registered now.
	void Retire(Slot* slot) REQUIRES(mMutex);
	// Waits until no work pins `slot`; logs one line naming `what` and the
	// work it waited for, if it had to.
	void WaitUnpinned(Slot* slot, const char* what) REQUIRES(mMutex);

	mutable std::mutex mMutex;
	std::condition_variable_any mUnpinned;
	// Slots never move and are never freed: a handle stays readable.
	std::deque<Slot> mSlots GUARDED_BY(mMutex);
	std::unordered_map<const void*, Slot*> mByHandle GUARDED_BY(mMutex);
	std::map<void*, Slot*> mByAddress GUARDED_BY(mMutex); // registered now
	std::vector<LookupCall> mCalls GUARDED_BY(mMutex);
	bool mRecording GUARDED_BY(mMutex) = true;
};

} // namespace hostplatform
