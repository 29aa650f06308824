// Buffers, records and oracles for driving the reference engine's entries
// by hand, the way a client would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "PostprocRecords.h"
#include "hostplatform/HostBuffers.h"

namespace reftest {

// A registered buffer that ends at a page boundary followed by an
// inaccessible page, so that a write or read past its end faults at once.
// Its bytes start as `fill`.
class GuardedBuffer
{
public:
	GuardedBuffer(size_t size, int32_t stride = 0, int32_t height = 0, uint8_t fill = 0xa5);
	// Registered with what it holds.
	GuardedBuffer(size_t size, const hostplatform::BufferDescription& description,
		      uint8_t fill = 0xa5);
	~GuardedBuffer();
	GuardedBuffer(const GuardedBuffer&) = delete;
	GuardedBuffer& operator=(const GuardedBuffer&) = delete;

	uint8_t* data() const { return mData; }
	size_t size() const { return mSize; }
	// The host native handle the lookup gives for this buffer.
	void* handle() const { return mHandle; }

private:
	void Map(size_t size, uint8_t fill);

	uint8_t* mMapping;
	size_t mMappingSize;
	uint8_t* mData;
	size_t mSize;
	void* mHandle;
};

// A camera metadata pointer for the session types whose requests need one;
// the engine only checks that it is set.
void* Metadata();

PostprocBuffer Entry(int32_t format, int32_t width, int32_t height, const GuardedBuffer& buffer);

// The id and size of the blob record in the last bytes of a `size`-byte
// buffer, read as a caller on a device reads them.
std::pair<uint16_t, uint32_t> BlobTrailer(const uint8_t* buffer, size_t size);
// What BlobTrailer gives for a JPEG of `bytes` bytes.
std::pair<uint16_t, uint32_t> JpegBlob(uint32_t bytes);

// An engine session for the test's lifetime: released, then destroyed.
class EngineSession
{
public:
	explicit EngineSession(int32_t sessionType, int32_t srcFormat = 0, int32_t dstFormat = 0);
	~EngineSession();
	EngineSession(const EngineSession&) = delete;
	EngineSession& operator=(const EngineSession&) = delete;

	PostprocHandle handle() const { return mHandle; }
	// Ends the session now (release, then destroy).
	void End();

private:
	PostprocHandle mHandle;
};

// The MIPI packing written from its definition: per group of pixels first
// the eight high bits of each pixel, one byte each, then the remaining low
// bits of all pixels of the group as one little-endian bit stream. `bits`
// 16 gives little-endian 16-bit words. Rows start `stride` bytes apart.
std::vector<uint8_t> PackBayer(const std::vector<uint16_t>& samples, int32_t width, int32_t height,
			       int bits, size_t stride);

// Reads little-endian 16-bit samples.
uint16_t Sample16(const uint8_t* bytes, size_t index);

double Psnr(const uint8_t* a, size_t aStride, const uint8_t* b, size_t bStride, int32_t width,
	    int32_t height);

} // namespace reftest
