// The in-place flip beside what bounds it: memcpy of the same bytes, an
// in-place pass that reads and writes every byte once, the byte-by-byte
// reference, and libyuv's out-of-place mirror and flip. Compare rows of
// the same image within one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FlipMirrorRows.h"
#include "FlipReference.h"
#include "LogCapture.h"
#include "resourcepool/JpegClient.h"

#if defined(RP_HAVE_LIBYUV)
#include <libyuv.h>
#endif

namespace {

struct ImageSize {
	uint32_t width;
	uint32_t height;
	uint32_t stride;
};

// NV12: a luma plane, then a plane of half as many rows of chroma pairs.
size_t Nv12Bytes(const ImageSize& s)
{
	return size_t{ s.stride } * s.height + size_t{ s.stride } * (s.height / 2);
}

std::string Label(const ImageSize& s)
{
	return std::to_string(s.width) + "x" + std::to_string(s.height) + "/stride" +
	       std::to_string(s.stride);
}

// Page-aligned and touched, so that no page fault lands in a timed loop.
class Buffer
{
public:
	explicit Buffer(size_t size)
		: mSize(size), mData(static_cast<uint8_t*>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096)))
	{
		for (size_t i = 0; i < size; ++i)
			mData[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
	}
	~Buffer() { std::free(mData); }
	Buffer(const Buffer&) = delete;
	Buffer& operator=(const Buffer&) = delete;

	uint8_t* Data() { return mData; }
	size_t Size() const { return mSize; }

private:
	size_t mSize;
	uint8_t* mData;
};

FlipMirrorInfo Describe(const ImageSize& s, Buffer& buffer, int32_t rotation)
{
	FlipMirrorInfo info;
	std::memset(&info, 0, sizeof(info));
	info.rotation = rotation;
	info.flipMirror = 1;
	info.width = s.width;
	info.height = s.height;
	info.stride = s.stride;
	info.scanline = s.height;
	info.addr = buffer.Data();
	info.bufSize = static_cast<uint32_t>(buffer.Size());
	return info;
}

void Finish(benchmark::State& state, size_t bytes)
{
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void Memcpy(benchmark::State& state, ImageSize s)
{
	Buffer src(Nv12Bytes(s)), dst(Nv12Bytes(s));
	for (auto _ : state) {
		std::memcpy(dst.Data(), src.Data(), src.Size());
		benchmark::ClobberMemory();
	}
	Finish(state, src.Size());
}

// Reads and writes every byte once, in place: the bandwidth bound of any
// in-place pass over the image.
void InPlaceXor(benchmark::State& state, ImageSize s)
{
	typedef uint8_t Vec16 __attribute__((vector_size(16)));
	Buffer buffer(Nv12Bytes(s));
	const size_t vectors = buffer.Size() / 16;
	for (auto _ : state) {
		uint8_t* p = buffer.Data();
		for (size_t i = 0; i < vectors; ++i, p += 16) {
			Vec16 v;
			std::memcpy(&v, p, 16);
			v ^= 0x5A;
			std::memcpy(p, &v, 16);
		}
		benchmark::ClobberMemory();
	}
	Finish(state, buffer.Size());
}

void FlipMirror(benchmark::State& state, ImageSize s, int32_t rotation)
{
	Buffer buffer(Nv12Bytes(s));
	FlipMirrorInfo info = Describe(s, buffer, rotation);
	JpegClient client;
	for (auto _ : state) {
		client.FlipMirror(&info);
		benchmark::ClobberMemory();
	}
	Finish(state, buffer.Size());
}

void Reference(benchmark::State& state, ImageSize s, int32_t rotation)
{
	Buffer buffer(Nv12Bytes(s));
	const FlipMirrorInfo info = Describe(s, buffer, rotation);
	for (auto _ : state) {
		rptest::FlipMirrorReference(info);
		benchmark::ClobberMemory();
	}
	Finish(state, buffer.Size());
}

#if defined(RP_HAVE_LIBYUV)

void LibyuvMirror(benchmark::State& state, ImageSize s)
{
	Buffer src(Nv12Bytes(s)), dst(Nv12Bytes(s));
	const size_t chroma = size_t{ s.stride } * s.height;
	const int stride = static_cast<int>(s.stride);
	for (auto _ : state) {
		libyuv::NV12Mirror(src.Data(), stride, src.Data() + chroma, stride, dst.Data(), stride,
				   dst.Data() + chroma, stride, static_cast<int>(s.width),
				   static_cast<int>(s.height));
		benchmark::ClobberMemory();
	}
	Finish(state, src.Size());
}

// A negative height copies the rows bottom-up: libyuv's vertical flip.
void LibyuvFlip(benchmark::State& state, ImageSize s)
{
	Buffer src(Nv12Bytes(s)), dst(Nv12Bytes(s));
	const size_t chroma = size_t{ s.stride } * s.height;
	const int stride = static_cast<int>(s.stride);
	const int width = static_cast<int>(s.width);
	const int height = static_cast<int>(s.height);
	for (auto _ : state) {
		libyuv::CopyPlane(src.Data(), stride, dst.Data(), stride, width, -height);
		libyuv::CopyPlane(src.Data() + chroma, stride, dst.Data() + chroma, stride, width,
				  -(height / 2));
		benchmark::ClobberMemory();
	}
	Finish(state, src.Size());
}

#endif

void RegisterAll()
{
	const ImageSize sizes[] = {
		{ 4000, 3000, 4000 },
		{ 4000, 3000, 4032 },
		{ 1920, 1080, 1920 }, // 1920 is already a multiple of 64
	};
	for (const ImageSize& s : sizes) {
		const std::string label = Label(s);
		benchmark::RegisterBenchmark(("memcpy/" + label).c_str(), Memcpy, s);
		benchmark::RegisterBenchmark(("inplace_xor/" + label).c_str(), InPlaceXor, s);
		benchmark::RegisterBenchmark(("mirror/" + label).c_str(), FlipMirror, s, 0);
		benchmark::RegisterBenchmark(("flip/" + label).c_str(), FlipMirror, s, 90);
#if defined(RP_HAVE_LIBYUV)
		benchmark::RegisterBenchmark(("libyuv_mirror/" + label).c_str(), LibyuvMirror, s);
		benchmark::RegisterBenchmark(("libyuv_flip/" + label).c_str(), LibyuvFlip, s);
#endif
		benchmark::RegisterBenchmark(("reference_mirror/" + label).c_str(), Reference, s, 0);
		benchmark::RegisterBenchmark(("reference_flip/" + label).c_str(), Reference, s, 90);
	}
}

} // namespace

int main(int argc, char** argv)
{
	rptest::SilenceLog();
	RegisterAll();
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::AddCustomContext("flip_kernels", flipmirror::KernelName());
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
