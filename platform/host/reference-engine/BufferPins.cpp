/*
 * Records each handle it pins and unpins it once for each recorded pin, on Release, on destruction
 * or when another object is moved in.
 */
#include "BufferPins.h"

#include <utility>

namespace refengine {

BufferPins::~BufferPins()
{
	Release();
}

BufferPins::BufferPins(BufferPins&& other) noexcept : mHandles(std::move(other.mHandles))
{
	// The source must end up empty, or its destructor would end the same pins a second time.
	other.mHandles.clear();
}

BufferPins& BufferPins::operator=(BufferPins&& other) noexcept
{
	if (this != &other) {
		Release();
		mHandles = std::move(other.mHandles);
		other.mHandles.clear();
	}
	return *this;
}

void BufferPins::Reserve(size_t count)
{
	mHandles.reserve(count);
}

hostplatform::HandleState BufferPins::Pin(const void* handle, const char* user,
					  const hostplatform::HostNativeHandle** record)
{
	// Checked before pinning, so a full list refuses the handle instead of leaving a pin without a
	// record.
	if (mHandles.size() == mHandles.capacity())
		return hostplatform::HandleState::Unknown; // never: the caller reserved
	hostplatform::HandleState state = hostplatform::PinHandle(handle, user, record);
	if (state == hostplatform::HandleState::Registered)
		mHandles.push_back(handle);
	return state;
}

void BufferPins::Release()
{
	for (const void* handle : mHandles)
		hostplatform::UnpinHandle(handle);
	mHandles.clear();
}

} // namespace refengine
