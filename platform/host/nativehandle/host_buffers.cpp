// The host buffer functions and the native-handle lookup, over the one
// registry of the process.
#include "hostplatform/HostBuffers.h"

#include "BufferRegistry.h"
#include "NativeHandleLookup.h"

namespace hostplatform {

void* RegisterBuffer(void* addr, size_t size, int32_t stride, int32_t height)
{
	return BufferRegistry::Get().Register(addr, size, stride, height,
					      { BufferLayout::Unknown, 0, 0, 0 });
}

void* RegisterBuffer(void* addr, size_t size, const BufferDescription& description)
{
	return BufferRegistry::Get().Register(addr, size, description.stride, description.height,
					      description);
}

void UnregisterBuffer(void* addr)
{
	BufferRegistry::Get().Unregister(addr);
}

void UnregisterAllBuffers()
{
	BufferRegistry::Get().UnregisterAll();
}

bool ResolveHandle(const void* handle, HostNativeHandle* record)
{
	return BufferRegistry::Get().Resolve(handle, record);
}

HandleState StateOf(const void* handle)
{
	return BufferRegistry::Get().StateOf(handle);
}

HandleState PinHandle(const void* handle, const char* user, const HostNativeHandle** record)
{
	return BufferRegistry::Get().Pin(handle, user, record);
}

void UnpinHandle(const void* handle)
{
	BufferRegistry::Get().Unpin(handle);
}

void SetLookupRecording(bool on)
{
	BufferRegistry::Get().SetRecording(on);
}

std::vector<LookupCall> LookupCalls()
{
	return BufferRegistry::Get().Calls();
}

void ClearLookupCalls()
{
	BufferRegistry::Get().ClearCalls();
}

} // namespace hostplatform

namespace ZoZoviru {

// The platform library's signatures (the name by value): the library links
// against these mangled names, so the stand-in must define exactly them.

// NOLINTBEGIN(performance-unnecessary-value-param)
// cppcheck-suppress passedByValue ; the platform's signature
void* CameraBufferGrallocMgr::GetNativeHandle(void* addr, std::string name)
{
	hostplatform::HostNativeHandle record{};
	return hostplatform::BufferRegistry::Get().Find(addr, name.c_str(), false, &record);
}

// cppcheck-suppress passedByValue ; the platform's signature
int CameraBufferGrallocMgr::GetNativeHandle(void* addr, ClientParams& params, std::string name)
{
	hostplatform::HostNativeHandle record{};
	void* handle = hostplatform::BufferRegistry::Get().Find(addr, name.c_str(), true, &record);
	if (params.ppHandle)
		*params.ppHandle = handle;
	if (params.pHandleInfo0)
		*params.pHandleInfo0 = record.size;
	if (params.pHandleInfo1)
		*params.pHandleInfo1 = static_cast<uint64_t>(record.stride);
	return handle ? 0 : -1;
}
// NOLINTEND(performance-unnecessary-value-param)

} // namespace ZoZoviru
