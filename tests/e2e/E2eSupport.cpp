/*
 * Carries pictures through the resource pool's clients and back into forms a test can compare. Raw
 * bytes and NV21 images are placed in registered buffers, a client created from the pool works on
 * them, and the result is copied out before those buffers unregister. Converters split semi-planar
 * images and JPEG streams into the same planar layout, so two pictures can be scored plane by
 * plane. Failures come back as an empty vector, false or a zero score, so callers must check
 * before using a result.
 */
#include "E2eSupport.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "Scene.h"
#include "hostplatform/HostBuffers.h"
#include "resourcepool/JpegClient.h"
#include "resourcepool/Raw2yuvClientController.h"
#include "resourcepool/ResourcePool.h"

namespace e2e {

// The vector gets its full size here and is not resized later, so the registered address stays
// valid until the destructor unregisters it.
Registered::Registered(size_t size, int32_t stride, int32_t rows, uint8_t fill) : mBytes(size, fill)
{
	mHandle = hostplatform::RegisterBuffer(mBytes.data(), mBytes.size(), stride, rows);
}

Registered::~Registered()
{
	hostplatform::UnregisterBuffer(mBytes.data());
}

namespace {

// Expects even dimensions and no row padding. With width 4, the pair for row 1, col 1 starts 4 + 2
// = 6 bytes into the chroma and lands at index 1 * 2 + 1 = 3.
Planes FromSemiPlanar(const uint8_t* data, int32_t width, int32_t height, bool vFirst)
{
	Planes p;
	p.width = width;
	p.height = height;
	p.y.assign(data, data + static_cast<size_t>(width) * height);
	const uint8_t* uv = data + p.y.size();
	size_t chroma = static_cast<size_t>(width / 2) * (height / 2);
	p.u.resize(chroma);
	p.v.resize(chroma);
	for (int32_t row = 0; row < height / 2; row++)
		for (int32_t col = 0; col < width / 2; col++) {
			const uint8_t* pair = uv + static_cast<size_t>(row) * width + 2 * col;
			size_t i = static_cast<size_t>(row) * (width / 2) + col;
			p.u[i] = vFirst ? pair[1] : pair[0];
			p.v[i] = vFirst ? pair[0] : pair[1];
		}
	return p;
}

struct Decompressor {
	void operator()(void* h) const { tjDestroy(h); }
};

} // namespace

Planes FromNv21(const uint8_t* data, int32_t width, int32_t height)
{
	return FromSemiPlanar(data, width, height, true);
}

Planes FromNv12(const uint8_t* data, int32_t width, int32_t height)
{
	return FromSemiPlanar(data, width, height, false);
}

std::vector<uint8_t> ToNv21(const Planes& p)
{
	std::vector<uint8_t> out(p.y);
	for (size_t i = 0; i < p.u.size(); i++) {
		out.push_back(p.v[i]);
		out.push_back(p.u[i]);
	}
	return out;
}

bool DecodeJpeg(const uint8_t* data, size_t size, Planes* out)
{
	std::unique_ptr<void, Decompressor> tj(tjInitDecompress());
	int width = 0, height = 0, subsampling = 0, colourspace = 0;
	if (!tj || tjDecompressHeader3(tj.get(), data, size, &width, &height, &subsampling,
				       &colourspace) != 0)
		return false;
	// The plane sizes below halve both dimensions exactly, which holds only for 4:2:0 with even
	// sides.
	if (subsampling != TJSAMP_420 || width % 2 || height % 2)
		return false;
	out->width = width;
	out->height = height;
	out->y.resize(static_cast<size_t>(width) * height);
	out->u.resize(static_cast<size_t>(width / 2) * (height / 2));
	out->v.resize(out->u.size());
	unsigned char* planes[3] = { out->y.data(), out->u.data(), out->v.data() };
	int strides[3] = { width, width / 2, width / 2 };
	return tjDecompressToYUVPlanes(tj.get(), data, size, planes, width, strides, height, 0) == 0;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
	// Also keeps the division by a.size() below away from zero.
	if (a.size() != b.size() || a.empty())
		return 0;
	double squared = 0;
	for (size_t i = 0; i < a.size(); i++) {
		double d = static_cast<double>(a[i]) - b[i];
		squared += d * d;
	}
	double mse = squared / a.size();
	// Identical inputs would divide by zero, so they score a fixed 99. A mean squared error of 1
	// gives about 48.1 dB.
	return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<uint8_t> PackMipi(const std::vector<uint16_t>& samples, int32_t width, int32_t height,
			      int bits)
{
	// Ten bits pack 4 pixels into 5 bytes, twelve pack 2 into 3. Width must be a multiple of the
	// group, or the leftover pixels are dropped.
	const int group = bits == 10 ? 4 : 2;
	const int lowBits = bits - 8;
	const size_t rowBytes = static_cast<size_t>(width) / group * (group + 1);
	std::vector<uint8_t> out(rowBytes * height, 0);
	for (int32_t y = 0; y < height; y++) {
		uint8_t* row = out.data() + rowBytes * y;
		for (int32_t g = 0; g < width / group; g++) {
			uint8_t* bytes = row + g * (group + 1);
			int bit = 0; // position in the low-bits byte
			for (int i = 0; i < group; i++) {
				// For 10 bits, 0x2A7 as the second pixel stores 0xA9 in bytes[1] and sets bits 2
				// and 3 of bytes[4].
				uint16_t v = samples[static_cast<size_t>(y) * width + g * group + i];
				bytes[i] = static_cast<uint8_t>(v >> lowBits);
				for (int b = 0; b < lowBits; b++, bit++)
					if (v & (1u << b))
						bytes[group] |= static_cast<uint8_t>(1u << bit);
			}
		}
	}
	return out;
}

std::vector<uint8_t> SceneRaw10(int32_t width, int32_t height)
{
	return PackMipi(demo::MakeSceneBayer(width, height), width, height, 10);
}

std::vector<uint8_t> BayerToNv21(Registered& raw, int32_t width, int32_t height)
{
	Registered out(static_cast<size_t>(width) * height * 3 / 2, width, height);
	auto info = std::make_unique<Raw2yuvInfo>();
	std::memset(info.get(), 0, sizeof(Raw2yuvInfo));
	info->raw = { width, height, width * 5 / 4, 0, raw.data() };
	info->yuv = { width, height, width, 0x11, out.data() };
	info->metabuffer = Metadata();
	std::shared_ptr<Raw2yuvClientController> client = GetResourcePool()->CreateRaw2yuvClient();
	if (!client || client->process(info.get()) != 0)
		return {};
	return out.bytes();
}

std::vector<uint8_t> EncodeNv21(const std::vector<uint8_t>& nv21, int32_t width, int32_t height)
{
	Registered src(nv21.size(), width, height);
	std::memcpy(src.data(), nv21.data(), nv21.size());
	Registered dst(static_cast<size_t>(width) * height * 2 + 65536);
	JpegEncodeInfo info{};
	info.srcWidth = width;
	info.srcHeight = height;
	info.srcFormat = 0x11;
	info.pCameraMetadata = Metadata();
	info.srcHandle = src.handle();
	info.dstHandle = dst.handle();
	info.jpegWidth = width;
	info.jpegHeight = height;
	// The destination is described as a single row whose width is the buffer's capacity in bytes.
	info.dstWidth = static_cast<int32_t>(dst.size());
	info.dstHeight = 1;
	uint64_t bytes = 0;
	std::shared_ptr<JpegClient> client = GetResourcePool()->CreateJpegClient();
	// The reported length is checked against the capacity so that the copy below cannot read past
	// dst.
	if (!client || client->JpegEncode(&info, &bytes) != 0 || bytes == 0 || bytes > dst.size())
		return {};
	return std::vector<uint8_t>(dst.data(), dst.data() + bytes);
}

void Arrivals::Add(int frameNum, int bufferIndex)
{
	{
		// The inner scope releases the mutex before notifying, so a woken waiter need not block on
		// it.
		std::lock_guard<std::mutex> lock(mMutex);
		mArrivals.emplace_back(frameNum, bufferIndex);
	}
	mChanged.notify_all();
}

bool Arrivals::WaitFor(size_t count)
{
	std::unique_lock<std::mutex> lock(mMutex);
	// The predicate is tested under the lock before sleeping, so arrivals added earlier count.
	// After 60 seconds its current value is returned.
	return mChanged.wait_for(lock, std::chrono::seconds(60),
				 [&] { return mArrivals.size() >= count; });
}

std::vector<std::pair<int, int>> Arrivals::Sorted() const
{
	std::lock_guard<std::mutex> lock(mMutex);
	std::vector<std::pair<int, int>> out = mArrivals;
	// Orders by frame number, then buffer index, making the result independent of completion
	// order.
	std::sort(out.begin(), out.end());
	return out;
}

void* Metadata()
{
	static uint8_t metadata[256];
	return metadata;
}

} // namespace e2e
