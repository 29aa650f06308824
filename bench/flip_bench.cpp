// The in-place flip beside what bounds it and beside its peers, at image
// sizes from 640x480 to 8000x6000, one image hot in L2 (1920x64) and one
// hot 1920-byte row: memcpy of the same bytes, in-place XOR passes that
// read and write every byte once (16 bytes and, on AVX2, 32 bytes per
// step), the library's mirror and flip through JpegClient::FlipMirror and
// at every kernel level the CPU runs, the byte-by-byte reference, and
// libyuv's out-of-place mirror and flip. Compare rows of the same image
// within one run; scripts/flip-bench.sh runs it pinned to one core, with
// repetitions, and turns the medians into a table and a plot.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FlipKernelLevels.h"
#include "FlipMirror.h"
#include "flip/FlipMirrorRows.h"
#include "FlipReference.h"
#include "LogCapture.h"
#include "resourcepool/JpegClient.h"

#if defined(RP_HAVE_LIBYUV)
#include <libyuv.h>
#endif

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using flipmirror::RowKernels;
using rptest::RunnableKernels;

// Rows are tight (stride = width): every size here is a multiple of 64.
struct ImageSize {
	uint32_t width;
	uint32_t height;
};

// NV12: a luma plane, then a plane of half as many rows of chroma pairs.
size_t Nv12Bytes(const ImageSize& s)
{
	return size_t{ s.width } * s.height + size_t{ s.width } * (s.height / 2);
}

std::string Label(const ImageSize& s)
{
	return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// Page-aligned and touched, so that no page fault lands in a timed loop.
class Buffer
{
public:
	explicit Buffer(size_t size)
		: mSize(size),
		  mData(static_cast<uint8_t*>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096)))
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
	info.stride = s.width;
	info.scanline = s.height;
	info.addr = buffer.Data();
	info.bufSize = static_cast<uint32_t>(buffer.Size());
	return info;
}

void Finish(benchmark::State& state, size_t bytes)
{
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void Memcpy(benchmark::State& state, size_t bytes)
{
	Buffer src(bytes), dst(bytes);
	for (auto _ : state) {
		std::memcpy(dst.Data(), src.Data(), bytes);
		benchmark::ClobberMemory();
	}
	Finish(state, bytes);
}

// In-place passes that read and write every byte once: the bandwidth bound
// of any in-place pass over the image, at two vector widths.
void Xor16(uint8_t* p, size_t bytes)
{
	typedef uint8_t Vec16 __attribute__((vector_size(16)));
	for (const uint8_t* end = p + bytes / 16 * 16; p != end; p += 16) {
		Vec16 v;
		std::memcpy(&v, p, 16);
		v ^= 0x5A;
		std::memcpy(p, &v, 16);
	}
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void Xor32(uint8_t* p, size_t bytes)
{
	const __m256i key = _mm256_set1_epi8(0x5A);
	for (const uint8_t* end = p + bytes / 32 * 32; p != end; p += 32) {
		__m256i* v = reinterpret_cast<__m256i*>(p);
		_mm256_storeu_si256(v, _mm256_xor_si256(_mm256_loadu_si256(v), key));
	}
}
#endif

void InPlacePass(benchmark::State& state, size_t bytes, void (*pass)(uint8_t*, size_t))
{
	Buffer buffer(bytes);
	for (auto _ : state) {
		pass(buffer.Data(), bytes);
		benchmark::ClobberMemory();
	}
	Finish(state, bytes);
}

// The library's entry, with the kernels it chose.
void ClientFlipMirror(benchmark::State& state, ImageSize s, int32_t rotation)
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

// The same image work at one kernel level.
void LevelFlipMirror(benchmark::State& state, ImageSize s, int32_t rotation, const RowKernels* kernels)
{
	Buffer buffer(Nv12Bytes(s));
	const FlipMirrorInfo info = Describe(s, buffer, rotation);
	for (auto _ : state) {
		jpegclient::MirrorImage(info, *kernels);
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

// One hot row through a row kernel: a luma row, or a chroma row of pairs.
void RowKernel(benchmark::State& state, size_t width, const RowKernels* kernels, bool chroma)
{
	Buffer row(width);
	for (auto _ : state) {
		if (chroma)
			kernels->swapReversedPairs(row.Data(), row.Data() + width, width / 4);
		else
			kernels->reverseRow(row.Data(), width);
		benchmark::ClobberMemory();
	}
	Finish(state, width);
}

#if defined(RP_HAVE_LIBYUV)

// Times `op(src, dst, chromaOffset, stride, width, height)`, an
// out-of-place pass from one NV12 image into another.
template <class Op>
void LibyuvOutOfPlace(benchmark::State& state, ImageSize s, Op op)
{
	Buffer src(Nv12Bytes(s)), dst(Nv12Bytes(s));
	const size_t chroma = size_t{ s.width } * s.height;
	const int width = static_cast<int>(s.width);
	const int height = static_cast<int>(s.height);
	for (auto _ : state) {
		op(src.Data(), dst.Data(), chroma, width, width, height);
		benchmark::ClobberMemory();
	}
	Finish(state, src.Size());
}

void LibyuvNv12Mirror(benchmark::State& state, ImageSize s)
{
	LibyuvOutOfPlace(state, s,
			 [](const uint8_t* src, uint8_t* dst, size_t chroma, int stride, int width,
			    int height) {
				 libyuv::NV12Mirror(src, stride, src + chroma, stride, dst, stride,
						    dst + chroma, stride, width, height);
			 });
}

// The two plane mirrors that make an NV12 mirror, called one by one.
void LibyuvMirrorPlanes(benchmark::State& state, ImageSize s)
{
	LibyuvOutOfPlace(state, s,
			 [](const uint8_t* src, uint8_t* dst, size_t chroma, int stride, int width,
			    int height) {
				 libyuv::MirrorPlane(src, stride, dst, stride, width, height);
				 libyuv::MirrorUVPlane(src + chroma, stride, dst + chroma, stride,
						       width / 2, height / 2);
			 });
}

// A negative height copies the rows bottom-up: libyuv's vertical flip.
void LibyuvFlip(benchmark::State& state, ImageSize s)
{
	LibyuvOutOfPlace(state, s,
			 [](const uint8_t* src, uint8_t* dst, size_t chroma, int stride, int width,
			    int height) {
				 libyuv::CopyPlane(src, stride, dst, stride, width, -height);
				 libyuv::CopyPlane(src + chroma, stride, dst + chroma, stride,
						   width, -(height / 2));
			 });
}

// One hot row through libyuv's plane mirrors (its row kernels, once).
void LibyuvRow(benchmark::State& state, int width, bool chroma)
{
	Buffer src(static_cast<size_t>(width)), dst(static_cast<size_t>(width));
	for (auto _ : state) {
		if (chroma)
			libyuv::MirrorUVPlane(src.Data(), width, dst.Data(), width, width / 2, 1);
		else
			libyuv::MirrorPlane(src.Data(), width, dst.Data(), width, width, 1);
		benchmark::ClobberMemory();
	}
	Finish(state, static_cast<size_t>(width));
}

#endif

bool CpuHasAvx2()
{
	return RunnableKernels().back()->needs & flipmirror::kCpuAvx2;
}

template <class... Args>
void Register(const std::string& name, Args&&... args)
{
	benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...);
}

// The passes every case is compared with, over `bytes` bytes.
void RegisterBounds(const std::string& label, size_t bytes)
{
	Register("memcpy/" + label, Memcpy, bytes);
	Register("inplace_xor16/" + label, InPlacePass, bytes, Xor16);
#if defined(__x86_64__)
	if (CpuHasAvx2())
		Register("inplace_xor32/" + label, InPlacePass, bytes, Xor32);
#endif
}

void RegisterImage(const ImageSize& s)
{
	const std::string label = Label(s);
	RegisterBounds(label, Nv12Bytes(s));
	Register("mirror/" + label, ClientFlipMirror, s, 0);
	Register("flip/" + label, ClientFlipMirror, s, 90);
	for (const RowKernels* kernels : RunnableKernels()) {
		Register(std::string("mirror_") + kernels->name + "/" + label, LevelFlipMirror, s,
			 0, kernels);
		Register(std::string("flip_") + kernels->name + "/" + label, LevelFlipMirror, s, 90,
			 kernels);
	}
#if defined(RP_HAVE_LIBYUV)
	Register("libyuv_nv12mirror/" + label, LibyuvNv12Mirror, s);
	Register("libyuv_mirrorplanes/" + label, LibyuvMirrorPlanes, s);
	Register("libyuv_flip/" + label, LibyuvFlip, s);
#endif
}

void RegisterRow(int width)
{
	const std::string label = "row" + std::to_string(width);
	RegisterBounds(label, static_cast<size_t>(width));
	for (const RowKernels* kernels : RunnableKernels()) {
		Register(std::string("luma_") + kernels->name + "/" + label, RowKernel,
			 static_cast<size_t>(width), kernels, false);
		Register(std::string("chroma_") + kernels->name + "/" + label, RowKernel,
			 static_cast<size_t>(width), kernels, true);
	}
#if defined(RP_HAVE_LIBYUV)
	Register("libyuv_luma/" + label, LibyuvRow, width, false);
	Register("libyuv_chroma/" + label, LibyuvRow, width, true);
#endif
}

void RegisterAll()
{
	RegisterRow(1920);
	const ImageSize sizes[] = {
		{ 1920, 64 }, // 184 KB: the image and memcpy's two copies stay in L2
		{ 640, 480 },   { 1280, 720 },  { 1920, 1080 }, { 2560, 1440 },
		{ 3840, 2160 }, { 4000, 3000 }, { 8000, 6000 },
	};
	for (const ImageSize& s : sizes)
		RegisterImage(s);
	// The byte-by-byte definition, for scale.
	const ImageSize oracle{ 1920, 1080 };
	Register("reference_mirror/" + Label(oracle), Reference, oracle, 0);
	Register("reference_flip/" + Label(oracle), Reference, oracle, 90);
}

} // namespace

int main(int argc, char** argv)
{
	rptest::SilenceLog();
	RegisterAll();
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	// Benchmarks call ChosenKernels only through the client's first
	// mirror; asking here makes the same choice.
	std::string levels;
	for (const RowKernels* kernels : RunnableKernels())
		levels += std::string(levels.empty() ? "" : " ") + kernels->name;
	benchmark::AddCustomContext("flip_kernel_levels", levels);
	benchmark::AddCustomContext("flip_kernels_chosen", flipmirror::ChosenKernels().name);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
