// The host buffer functions and the native-handle lookup, over the one
// registry of the process.
#include "hostplatform/HostBuffers.h"

#include "BufferRegistry.h"
#include "NativeHandleLookup.h"

namespace hostplatform {

const HostNativeHandle* RegisterBuffer(void* addr, size_t size, int32_t stride, int32_t height)
{
	return BufferRegistry::Get().Register(addr, size, stride, height,
					      { BufferLayout::Unknown, 0, 0, 0 });
}

const HostNativeHandle* RegisterBuffer(void* addr, size_t size, const BufferDescription& description)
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

const HostNativeHandle* ResolveHandle(const void* handle)
{
	return BufferRegistry::Get().Resolve(handle);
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
	return const_cast<hostplatform::HostNativeHandle*>(
		hostplatform::BufferRegistry::Get().Find(addr, name.c_str(), false));
}

// cppcheck-suppress passedByValue ; the platform's signature
int CameraBufferGrallocMgr::GetNativeHandle(void* addr, ClientParams& params, std::string name)
{
	const hostplatform::HostNativeHandle* handle =
		hostplatform::BufferRegistry::Get().Find(addr, name.c_str(), true);
	if (params.ppHandle)
		*params.ppHandle = const_cast<hostplatform::HostNativeHandle*>(handle);
	if (params.pHandleInfo0)
		*params.pHandleInfo0 = handle ? handle->size : 0;
	if (params.pHandleInfo1)
		*params.pHandleInfo1 = handle ? static_cast<uint64_t>(handle->stride) : 0;
	return handle ? 0 : -1;
}
// NOLINTEND(performance-unnecessary-value-param)

} // namespace ZoZoviru
