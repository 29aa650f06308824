/*
 * Ties zero-filled heap memory to its host platform registration for the life of the object, and
 * sizes such buffers for YUV images.
 */
#include "HostBuffer.h"

#include <algorithm>

#include "hostplatform/HostBuffers.h"

namespace demo {

std::unique_ptr<HostBuffer> HostBuffer::Create(size_t size, int32_t stride, int32_t rows)
{
	return std::unique_ptr<HostBuffer>(new HostBuffer(size, stride, rows));
}

HostBuffer::HostBuffer(size_t size, int32_t stride, int32_t rows) : mBytes(size, 0)
{
	// The data pointer is also the key for unregistering, so mBytes must not be resized after
	// this.
	mHandle = hostplatform::RegisterBuffer(mBytes.data(), mBytes.size(), stride, rows);
}

HostBuffer::~HostBuffer()
{
	hostplatform::UnregisterBuffer(mBytes.data());
}

void HostBuffer::Fill(uint8_t value)
{
	std::fill(mBytes.begin(), mBytes.end(), value);
}

bool HostBuffer::AllBytesAre(uint8_t value) const
{
	return std::all_of(mBytes.begin(), mBytes.end(), [value](uint8_t b) { return b == value; });
}

size_t YuvImage::Bytes(int32_t width, int32_t height)
{
	// Chroma rows round up for odd heights: 4 by 3 gives 12 + 4 * 2 = 20 bytes.
	return static_cast<size_t>(width) * height + static_cast<size_t>(width) * ((height + 1) / 2);
}

YuvImage YuvImage::Create(int32_t width, int32_t height)
{
	YuvImage image;
	image.width = width;
	image.height = height;
	image.buffer = HostBuffer::Create(Bytes(width, height), width, height);
	return image;
}

} // namespace demo
