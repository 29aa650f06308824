// What both examples need from the host: buffers the library can find, and
// a file writer. On the target the camera's buffer manager knows every
// buffer; on a host the caller registers its own with the host
// native-handle lookup (resourcepool::hostplatform).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hostplatform/HostBuffers.h"

namespace example {

// Heap bytes registered under their start address for the buffer's life.
// `stride` and `rows` tell the engine the row pitch and the rows of the
// first plane; 0 leaves them to the format.
class RegisteredBuffer
{
public:
	explicit RegisteredBuffer(size_t size, int32_t stride = 0, int32_t rows = 0)
		: mBytes(size, 0),
		  mHandle(hostplatform::RegisterBuffer(mBytes.data(), size, stride, rows))
	{
	}
	~RegisteredBuffer() { hostplatform::UnregisterBuffer(mBytes.data()); }
	RegisteredBuffer(const RegisteredBuffer&) = delete;
	RegisteredBuffer& operator=(const RegisteredBuffer&) = delete;

	uint8_t* data() { return mBytes.data(); }
	size_t size() const { return mBytes.size(); }
	// The native handle the lookup gives for this buffer.
	void* handle() const { return mHandle; }

private:
	std::vector<uint8_t> mBytes;
	void* mHandle;
};

// Writes `size` bytes to `path`; false (with a line on stderr) on failure,
// and then nothing half-written is left.
inline bool WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
	FILE* file = std::fopen(path.c_str(), "wb");
	bool ok = file && std::fwrite(data, 1, size, file) == size;
	ok = file && std::fclose(file) == 0 && ok;
	if (!ok) {
		std::fprintf(stderr, "cannot write %s\n", path.c_str());
		std::remove(path.c_str());
	}
	return ok;
}

// The end of a JPEG stream in `data`: the byte after its EOI marker, or 0
// when there is none. The engine's completion carries no byte count.
inline size_t JpegLength(const uint8_t* data, size_t capacity)
{
	if (capacity < 4 || data[0] != 0xff || data[1] != 0xd8)
		return 0;
	for (size_t i = 2; i + 1 < capacity; i++)
		if (data[i] == 0xff && data[i + 1] == 0xd9)
			return i + 2;
	return 0;
}

// Room for any JPEG of a `width` x `height` image at the engine's quality.
inline size_t JpegCapacity(int32_t width, int32_t height)
{
	return static_cast<size_t>(width) * height * 3 / 2 + 65536;
}

// Stands in for the camera metadata buffer that the clients pass through
// to the engine unread; some clients refuse a request without one.
inline void* CameraMetadata()
{
	static uint8_t metadata[256];
	return metadata;
}

} // namespace example
