#include "hostplatform/HostBuffers.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "NativeHandleLookup.h"

namespace hostplatform {
namespace {

struct Registry {
	std::mutex mutex;
	std::map<void*, std::unique_ptr<HostNativeHandle>> buffers;
	// Handles stay valid after unregistering, so a stale value given to an
	// engine never dangles; they are reused when the address comes back.
	std::map<void*, std::unique_ptr<HostNativeHandle>> retired;
	std::vector<LookupCall> calls;
	std::atomic<bool> recording{ true };
};

Registry& TheRegistry()
{
	static Registry* registry = new Registry; // lives until exit, used by late completions
	return *registry;
}

const HostNativeHandle* Find(void* addr, const std::string& name, bool withParams)
{
	Registry& r = TheRegistry();
	std::lock_guard<std::mutex> lock(r.mutex);
	if (r.recording.load(std::memory_order_relaxed))
		r.calls.push_back({ addr, name, withParams });
	auto it = r.buffers.find(addr);
	return it == r.buffers.end() ? nullptr : it->second.get();
}

} // namespace

const HostNativeHandle* RegisterBuffer(void* addr, size_t size, int32_t stride, int32_t height)
{
	Registry& r = TheRegistry();
	std::lock_guard<std::mutex> lock(r.mutex);
	auto& slot = r.buffers[addr];
	if (!slot) {
		auto old = r.retired.find(addr);
		if (old != r.retired.end()) {
			slot = std::move(old->second);
			r.retired.erase(old);
		} else {
			slot = std::make_unique<HostNativeHandle>();
		}
	}
	*slot = { HostNativeHandle::kMagic, addr, size, stride, height };
	return slot.get();
}

void UnregisterBuffer(void* addr)
{
	Registry& r = TheRegistry();
	std::lock_guard<std::mutex> lock(r.mutex);
	auto it = r.buffers.find(addr);
	if (it == r.buffers.end())
		return;
	r.retired[addr] = std::move(it->second);
	r.buffers.erase(it);
}

void UnregisterAllBuffers()
{
	Registry& r = TheRegistry();
	std::lock_guard<std::mutex> lock(r.mutex);
	for (auto& entry : r.buffers)
		r.retired[entry.first] = std::move(entry.second);
	r.buffers.clear();
}

const HostNativeHandle* ResolveHandle(const void* handle)
{
	auto* h = static_cast<const HostNativeHandle*>(handle);
	if (!h || h->magic != HostNativeHandle::kMagic)
		return nullptr;
	return h;
}

void SetLookupRecording(bool on)
{
	TheRegistry().recording.store(on);
}

std::vector<LookupCall> LookupCalls()
{
	Registry& r = TheRegistry();
	std::lock_guard<std::mutex> lock(r.mutex);
	return r.calls;
}

void ClearLookupCalls()
{
	Registry& r = TheRegistry();
	std::lock_guard<std::mutex> lock(r.mutex);
	r.calls.clear();
}

} // namespace hostplatform

namespace ZoZoviru {

// The platform library's signatures (the name by value): the library links
// against these mangled names, so the stand-in must define exactly them.

// NOLINTNEXTLINE(performance-unnecessary-value-param)
void* CameraBufferGrallocMgr::GetNativeHandle(void* addr, std::string name)
{
	return const_cast<hostplatform::HostNativeHandle*>(hostplatform::Find(addr, name, false));
}

// NOLINTNEXTLINE(performance-unnecessary-value-param)
int CameraBufferGrallocMgr::GetNativeHandle(void* addr, ClientParams& params, std::string name)
{
	const hostplatform::HostNativeHandle* handle = hostplatform::Find(addr, name, true);
	if (params.ppHandle)
		*params.ppHandle = const_cast<hostplatform::HostNativeHandle*>(handle);
	if (params.pHandleInfo0)
		*params.pHandleInfo0 = handle ? handle->size : 0;
	if (params.pHandleInfo1)
		*params.pHandleInfo1 = handle ? static_cast<uint64_t>(handle->stride) : 0;
	return handle ? 0 : -1;
}

} // namespace ZoZoviru
