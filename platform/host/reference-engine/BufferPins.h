// The buffer handles one request's work reads, pinned from its submission
// to the end of its work, so that unregistering one of them waits for the
// work instead of pulling the pixels from under it.
#pragma once

#include <cstddef>
#include <vector>

#include "hostplatform/HostBuffers.h"

namespace refengine {

class BufferPins
{
public:
	BufferPins() = default;
	~BufferPins();
	BufferPins(BufferPins&& other) noexcept;
	BufferPins& operator=(BufferPins&& other) noexcept;
	BufferPins(const BufferPins&) = delete;
	BufferPins& operator=(const BufferPins&) = delete;

	// Room for `count` pins, so that Pin never allocates (a pin that could
	// not be recorded would never be released).
	void Reserve(size_t count);

	// Pins `handle` for the work named `user`; the handle's state, and its
	// record when it is registered. At most the reserved count.
	hostplatform::HandleState Pin(const void* handle, const char* user,
				      const hostplatform::HostNativeHandle** record);

	// Ends every pin now (the work is done).
	void Release();

private:
	std::vector<const void*> mHandles;
};

} // namespace refengine
