// What the end-to-end tests share: buffers registered with the host
// native-handle lookup, the synthetic scene through the Bayer to YUV
// client, a TurboJPEG decoder, picture comparisons, and a collector for
// completions that arrive on engine threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace e2e {

// Heap bytes registered under their start address for the buffer's life.
class Registered
{
public:
	explicit Registered(size_t size, int32_t stride = 0, int32_t rows = 0, uint8_t fill = 0xcd);
	~Registered();
	Registered(const Registered&) = delete;
	Registered& operator=(const Registered&) = delete;

	uint8_t* data() { return mBytes.data(); }
	const uint8_t* data() const { return mBytes.data(); }
	size_t size() const { return mBytes.size(); }
	void* handle() const { return mHandle; }
	const std::vector<uint8_t>& bytes() const { return mBytes; }

private:
	std::vector<uint8_t> mBytes;
	void* mHandle;
};

// A planar YUV 4:2:0 picture, chroma at half size in each direction.
struct Planes {
	int32_t width = 0;
	int32_t height = 0;
	std::vector<uint8_t> y, u, v;
};

// The planes of a semi-planar image with `width`-byte rows.
Planes FromNv21(const uint8_t* data, int32_t width, int32_t height);
Planes FromNv12(const uint8_t* data, int32_t width, int32_t height);
// An NV21 image of the planes.
std::vector<uint8_t> ToNv21(const Planes& planes);

// Decodes a JPEG stream to 4:2:0 planes; false when TurboJPEG refuses it.
bool DecodeJpeg(const uint8_t* data, size_t size, Planes* out);

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// MIPI packing written bit by bit from its definition: per group of
// pixels (4 for 10 bits, 2 for 12) the eight high bits of each pixel, one
// byte each, then the groups' low bits, first pixel lowest.
std::vector<uint8_t> PackMipi(const std::vector<uint16_t>& samples, int32_t width, int32_t height,
			      int bits);

// The synthetic scene of the demo as a RAW10 frame.
std::vector<uint8_t> SceneRaw10(int32_t width, int32_t height);

// A RAW10 frame through the Bayer to YUV client into an NV21 image.
std::vector<uint8_t> BayerToNv21(Registered& raw, int32_t width, int32_t height);

// Encodes an NV21 image through the JPEG client at its own size; empty
// when the client reports a failure.
std::vector<uint8_t> EncodeNv21(const std::vector<uint8_t>& nv21, int32_t width, int32_t height);

// Completions of an asynchronous client: (frame number, buffer index).
class Arrivals
{
public:
	void Add(int frameNum, int bufferIndex = -1);
	// Waits up to a generous bound for `count` arrivals; true if they came.
	bool WaitFor(size_t count);
	std::vector<std::pair<int, int>> Sorted() const;

private:
	mutable std::mutex mMutex;
	std::condition_variable mChanged;
	std::vector<std::pair<int, int>> mArrivals;
};

// Stands in for the camera metadata the clients pass through.
void* Metadata();

} // namespace e2e
