/*
 * Supplies the memory, request records, packed input and comparison figures that the engine tests
 * share. Each GuardedBuffer owns one anonymous mapping and one registration, and Entry puts the
 * resulting handle into a record for a request. EngineSession holds the engine handle that such
 * requests are sent to. The remaining functions work on plain bytes and keep no state.
 */
#include "RefTestSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <numeric>

#include "hostplatform/HostBuffers.h"
#include "refengine/ReferenceEngine.h"
#include "resourcepool/CameraBlob.h"

namespace reftest {

GuardedBuffer::GuardedBuffer(size_t size, int32_t stride, int32_t height, uint8_t fill)
	: mSize(size)
{
	Map(size, fill);
	mHandle = hostplatform::RegisterBuffer(mData, size, stride, height);
}

GuardedBuffer::GuardedBuffer(size_t size, const hostplatform::BufferDescription& description,
			     uint8_t fill)
	: mSize(size)
{
	Map(size, fill);
	mHandle = hostplatform::RegisterBuffer(mData, size, description);
}

void GuardedBuffer::Map(size_t size, uint8_t fill)
{
	const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
	// Rounds up to whole data pages, then adds one for the guard. With 4096-byte pages, 5000 bytes
	// take two data pages and a 12288-byte mapping, and the data starts at offset 8192 - 5000 =
	// 3192. The start is therefore page-aligned only when the size is a multiple of the page.
	const size_t dataPages = (size + page - 1) / page;
	mMappingSize = (dataPages + 1) * page;
	void* mapping = mmap(nullptr, mMappingSize, PROT_READ | PROT_WRITE,
			     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (mapping == MAP_FAILED)
		abort();
	mMapping = static_cast<uint8_t*>(mapping);
	mprotect(mMapping + dataPages * page, page, PROT_NONE);
	mData = mMapping + dataPages * page - size;
	std::memset(mData, fill, size);
}

GuardedBuffer::~GuardedBuffer()
{
	// The registration is keyed by the data address, so it goes before the mapping that backs it.
	hostplatform::UnregisterBuffer(mData);
	munmap(mMapping, mMappingSize);
}

void* Metadata()
{
	static uint8_t metadata[64];
	return metadata;
}

PostprocBuffer Entry(int32_t format, int32_t width, int32_t height, const GuardedBuffer& buffer)
{
	PostprocBuffer entry{};
	entry.format = format;
	entry.width = width;
	entry.height = height;
	// Only the handle is stored, so the buffer must outlive the entry's use.
	entry.phHandle = buffer.handle();
	return entry;
}

EngineSession::EngineSession(int32_t sessionType, int32_t srcFormat, int32_t dstFormat)
{
	PostprocSessionParams params{};
	params.sessionType = sessionType;
	params.srcFormat = srcFormat;
	params.dstFormat = dstFormat;
	mHandle = CameraPostProc_Create(&params);
}

EngineSession::~EngineSession()
{
	End();
}

void EngineSession::End()
{
	// Makes a second call harmless, as when the destructor follows an explicit End.
	if (!mHandle)
		return;
	CameraPostProc_ReleaseResources(mHandle);
	CameraPostProc_Destroy(mHandle);
	mHandle = nullptr;
}

std::vector<uint8_t> PackBayer(const std::vector<uint16_t>& samples, int32_t width, int32_t height,
			       int bits, size_t stride)
{
	std::vector<uint8_t> out(stride * static_cast<size_t>(height), 0);
	for (int32_t y = 0; y < height; y++) {
		uint8_t* row = out.data() + y * stride;
		const uint16_t* in = samples.data() + static_cast<size_t>(y) * width;
		if (bits == 16) {
			for (int32_t x = 0; x < width; x++) {
				row[2 * x] = in[x] & 0xff;
				row[2 * x + 1] = in[x] >> 8;
			}
			continue;
		}
		const int lowBits = bits - 8;
		// For 10 bits, lowBits is 2, giving 4 pixels in 5 bytes; 12 bits gives 2 in 3, and 14 bits
		// 4 in 7.
		const int group = 8 / std::gcd(8, lowBits); // pixels whose low bits fill whole bytes
		const int groupBytes = group * bits / 8;
		for (int32_t g = 0; g * group < width; g++) {
			uint8_t* out8 = row + g * groupBytes;
			uint64_t stream = 0;
			for (int i = 0; i < group; i++) {
				int32_t x = g * group + i;
				// A partial last group is padded with zero pixels but written whole, so the stride
				// must have room for it.
				uint16_t v = x < width ? in[x] : 0;
				out8[i] = static_cast<uint8_t>(v >> lowBits);
				stream |= static_cast<uint64_t>(v & ((1u << lowBits) - 1))
					  << (i * lowBits);
			}
			// At 10 bits, low parts 1, 2, 3, 0 make the single byte 1 + 8 + 48 = 57.
			for (int b = 0; b < groupBytes - group; b++)
				out8[group + b] = static_cast<uint8_t>(stream >> (8 * b));
		}
	}
	return out;
}

uint16_t Sample16(const uint8_t* bytes, size_t index)
{
	return static_cast<uint16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

double Psnr(const uint8_t* a, size_t aStride, const uint8_t* b, size_t bStride, int32_t width,
	    int32_t height)
{
	double squared = 0;
	for (int32_t y = 0; y < height; y++)
		for (int32_t x = 0; x < width; x++) {
			double d = static_cast<double>(a[y * aStride + x]) - b[y * bStride + x];
			squared += d * d;
		}
	double mse = squared / (static_cast<double>(width) * height);
	// Identical images would divide by zero below, so they get a finite score.
	if (mse == 0)
		return 99.0;
	return 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::pair<uint16_t, uint32_t> BlobTrailer(const uint8_t* buffer, size_t size)
{
	rp::CameraBlob blob;
	// Copied out because the record's position may be unaligned; size must be at least that of the
	// record.
	std::memcpy(&blob, buffer + size - sizeof(blob), sizeof(blob));
	return { blob.blobId, blob.blobSizeBytes };
}

std::pair<uint16_t, uint32_t> JpegBlob(uint32_t bytes)
{
	return { rp::kCameraBlobIdJpeg, bytes };
}

} // namespace reftest
