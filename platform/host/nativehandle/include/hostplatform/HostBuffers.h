// Host stand-in for the gralloc buffer manager: host code registers the
// buffers it hands to the library, and the lookup maps their start address
// to a host native handle that tells an engine where the pixels are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostplatform {

struct HostNativeHandle {
	static constexpr uint32_t kMagic = 0x48424e48; // "HNBH"
	uint32_t magic;
	void* addr;
	size_t size;
	int32_t stride; // bytes per row, 0 when the registrant did not say
	int32_t height; // rows of the first plane, 0 when not said
};

// Registers the buffer [addr, addr + size); registering an address again
// replaces its description. Returns the handle the lookup will give.
const HostNativeHandle* RegisterBuffer(void* addr, size_t size, int32_t stride = 0, int32_t height = 0);
void UnregisterBuffer(void* addr);
void UnregisterAllBuffers();

// The handle behind a value the lookup gave, or null if it is not one.
const HostNativeHandle* ResolveHandle(const void* handle);

struct LookupCall {
	void* addr;
	std::string name;
	bool withParams; // the three-argument form
};

// Every lookup is recorded while recording is on (the default).
void SetLookupRecording(bool on);
std::vector<LookupCall> LookupCalls();
void ClearLookupCalls();

} // namespace hostplatform
