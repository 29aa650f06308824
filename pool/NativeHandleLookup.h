// The platform's native-handle lookup, imported from the gralloc buffer
// manager library. Declared here as the library calls it.
#pragma once

#include <cstdint>
#include <string>

// Where the three-argument lookup writes its answers: the buffer entry's
// two handle-info words and its handle.
struct ClientParams {
	uint64_t* pHandleInfo0;
	uint64_t* pHandleInfo1;
	void** ppHandle;
};
static_assert(sizeof(ClientParams) == 24, "ClientParams is three pointers");

namespace ZoZoviru {

class __attribute__((visibility("default"))) CameraBufferGrallocMgr
{
public:
	// Native handle of the buffer at `addr`; `name` says who asks.
	static void* GetNativeHandle(void* addr, std::string name);
	// Writes the handle and two further words through `params`.
	static int GetNativeHandle(void* addr, ClientParams& params, std::string name);
};

} // namespace ZoZoviru
