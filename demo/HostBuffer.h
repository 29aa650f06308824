// A buffer the demo hands to the library: heap memory registered with the
// host native-handle lookup, so that the clients' lookups find it and the
// engine finds its pixels. Unregistered when it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace demo {

class HostBuffer
{
public:
	// `stride` and `rows` tell the engine the row pitch and the rows of
	// the first plane; 0 leaves them to the format.
	static std::unique_ptr<HostBuffer> Create(size_t size, int32_t stride = 0, int32_t rows = 0);
	~HostBuffer();

	HostBuffer(const HostBuffer&) = delete;
	HostBuffer& operator=(const HostBuffer&) = delete;

	uint8_t* data() { return mBytes.data(); }
	const uint8_t* data() const { return mBytes.data(); }
	size_t size() const { return mBytes.size(); }
	// The native handle the lookup gives for this buffer.
	void* handle() const { return mHandle; }
	// Fills every byte, so that a step can see whether the engine wrote.
	void Fill(uint8_t value);
	bool AllBytesAre(uint8_t value) const;

private:
	HostBuffer(size_t size, int32_t stride, int32_t rows);

	std::vector<uint8_t> mBytes;
	void* mHandle;
};

// The byte an output is filled with before the engine writes it.
constexpr uint8_t kUnwritten = 0xcd;

// A semi-planar YUV 4:2:0 image (NV12 or NV21): luma rows, then the
// interleaved chroma rows, `width` bytes apart.
struct YuvImage {
	int32_t width = 0;
	int32_t height = 0;
	std::unique_ptr<HostBuffer> buffer;

	static YuvImage Create(int32_t width, int32_t height);
	static size_t Bytes(int32_t width, int32_t height);
};

// A Bayer frame in MIPI RAW10 packing (four pixels in five bytes).
struct Raw10Image {
	int32_t width = 0;
	int32_t height = 0;
	std::unique_ptr<HostBuffer> buffer;

	static int32_t Stride(int32_t width) { return (width + 3) / 4 * 5; }
};

} // namespace demo
