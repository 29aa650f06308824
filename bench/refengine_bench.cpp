// What the host reference engine costs per request at a 12-megapixel
// sensor size, so that demo and end-to-end runs can be sized. The frames
// hold a scene like a photograph (PhotoScene.h): a JPEG of it is a camera
// picture's size. refengine_pipeline_bench times the same pipelines against
// their peers at 1 to 48 MP.
#include <benchmark/benchmark.h>

#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PhotoScene.h"
#include "hostplatform/HostBuffers.h"
#include "refengine/ReferenceEngine.h"

namespace {

// Keep this a multiple of 4: the packed RAW sizes below compute kWidth / 4 * 5 in integers, 5000
// bytes a row here, and a remainder would be dropped.
constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

struct Buffer {
	std::vector<uint8_t> bytes;
	void* handle;
	explicit Buffer(size_t size, uint8_t fill = 0x40) : bytes(size, fill)
	{
		handle = hostplatform::RegisterBuffer(bytes.data(), size);
	}
	~Buffer() { hostplatform::UnregisterBuffer(bytes.data()); }
};

// The entry carries the handle, not the byte size, and owns nothing: `b` must outlive every
// request that uses it.
PostprocBuffer Entry(int32_t format, int32_t width, int32_t height, const Buffer& b)
{
	PostprocBuffer e{};
	e.format = format;
	e.width = width;
	e.height = height;
	e.phHandle = b.handle;
	return e;
}

// The scene as packed RAW10.
void StoreRaw10(Buffer& b)
{
	const std::vector<uint8_t> packed =
		photoscene::PackRaw10(photoscene::MakeBayer10(kWidth, kHeight), kWidth, kHeight);
	std::memcpy(b.bytes.data(), packed.data(), std::min(packed.size(), b.bytes.size()));
}

// The scene as NV12 or NV21 (`vFirst`): its linear colours through the sRGB
// curve, no demosaic.
void StoreYuv(Buffer& b, bool vFirst)
{
	std::vector<uint8_t> argb(static_cast<size_t>(kWidth) * kHeight * 4);
	for (int32_t y = 0; y < kHeight; y++)
		for (int32_t x = 0; x < kWidth; x++) {
			const photoscene::Rgb c =
				photoscene::SceneAt((x + 0.5) / kWidth, (y + 0.5) / kHeight);
			uint8_t* p = &argb[(static_cast<size_t>(y) * kWidth + x) * 4];
			p[0] = static_cast<uint8_t>(255.0 * std::pow(c.b, 1 / 2.2) + 0.5);
			p[1] = static_cast<uint8_t>(255.0 * std::pow(c.g, 1 / 2.2) + 0.5);
			p[2] = static_cast<uint8_t>(255.0 * std::pow(c.r, 1 / 2.2) + 0.5);
			p[3] = 255;
		}
	uint8_t* yPlane = b.bytes.data();
	uint8_t* uv = yPlane + static_cast<size_t>(kWidth) * kHeight;
	// NV21 is NV12 with the chroma pair swapped: give libyuv the pair's
	// order through the BGRA/RGBA byte order.
	if (vFirst)
		libyuv::ABGRToNV12(argb.data(), kWidth * 4, yPlane, kWidth, uv, kWidth, kWidth,
				   kHeight);
	else
		libyuv::ARGBToNV12(argb.data(), kWidth * 4, yPlane, kWidth, uv, kWidth, kWidth,
				   kHeight);
}

// One session of `type`, one request of one input and one output, sent
// again and again.
void RunSync(benchmark::State& state, int32_t type, const PostprocBuffer& input,
	     const PostprocBuffer& output, void* priv)
{
	PostprocProcessParams params;
	params.inputBuffers.push_back(input);
	params.outputBuffers.push_back(output);
	// IPE reprocess and ML AWB requests carry their frame's metadata.
	static uint8_t metadata[64];
	params.pCameraMetadata = metadata;
	PostprocSessionParams session{};
	session.sessionType = type;
	// Created outside the loop, so session setup and teardown stay out of the time per request.
	PostprocHandle handle = CameraPostProc_Create(&session);
	params.privateData = priv;
	for (auto _ : state) {
		PostprocResult result = CameraPostProc_Process(handle, &params);
		if (PostprocResultStatus(result) != 0)
			state.SkipWithError("engine refused the request");
		benchmark::DoNotOptimize(result);
	}
	// Needs the live handle, so it comes before Destroy. Both run before returning, while the
	// caller's buffers and private data still exist.
	CameraPostProc_ReleaseResources(handle);
	CameraPostProc_Destroy(handle);
}

void BM_RawUnpack10(benchmark::State& state)
{
	Buffer src(kWidth / 4 * 5 * kHeight);
	StoreRaw10(src);
	Buffer dst(kWidth * 2 * kHeight);
	RawUnpackPrivate priv{};
	RunSync(state, kSessionRawUnpack, Entry(kFormatRaw32, kWidth, kHeight, src),
		Entry(kFormatUnpacked22, kWidth, kHeight, dst), &priv);
}
BENCHMARK(BM_RawUnpack10)->Unit(benchmark::kMillisecond);

void BM_BayerToNv12(benchmark::State& state)
{
	Buffer src(kWidth / 4 * 5 * kHeight);
	StoreRaw10(src);
	Buffer dst(kWidth * kHeight * 3 / 2);
	Raw2yuvPrivate priv{};
	RunSync(state, kSessionBayerToYuv, Entry(kFormatRaw32, kWidth, kHeight, src),
		Entry(kFormatYuv54, kWidth, kHeight, dst), &priv);
}
BENCHMARK(BM_BayerToNv12)->Unit(benchmark::kMillisecond);

void BM_RawToJpeg(benchmark::State& state)
{
	Buffer src(kWidth / 4 * 5 * kHeight);
	StoreRaw10(src);
	Buffer dst(kWidth * kHeight * 2);
	Raw2JpegPrivate priv{};
	RunSync(state, kSessionRawToJpeg, Entry(kFormatRaw32, kWidth, kHeight, src),
		Entry(kFormatJpeg33, 1, 1, dst), &priv);
}
BENCHMARK(BM_RawToJpeg)->Unit(benchmark::kMillisecond);

void BM_JpegEncodeNv21(benchmark::State& state)
{
	Buffer src(kWidth * kHeight * 3 / 2);
	StoreYuv(src, true);
	Buffer dst(kWidth * kHeight * 2);
	uint8_t priv = 0;
	RunSync(state, kSessionJpegEncode, Entry(kFormatYuv265, kWidth, kHeight, src),
		Entry(kFormatJpeg33, 1, 1, dst), &priv);
}
BENCHMARK(BM_JpegEncodeNv21)->Unit(benchmark::kMillisecond);

void BM_IpeScaleToFullHd(benchmark::State& state)
{
	Buffer src(kWidth * kHeight * 3 / 2);
	StoreYuv(src, false);
	Buffer dst(1920 * 1080 * 3 / 2);
	IpeReprocPrivate priv{};
	RunSync(state, kSessionIpeReprocess, Entry(kFormatYuv54, kWidth, kHeight, src),
		Entry(kFormatYuv265, 1920, 1080, dst), &priv);
}
BENCHMARK(BM_IpeScaleToFullHd)->Unit(benchmark::kMillisecond);

void BM_MlAwb(benchmark::State& state)
{
	Buffer src(kWidth * kHeight * 3 / 2);
	StoreYuv(src, false);
	Buffer dst(kWidth * kHeight * 3 / 2);
	RunSync(state, kSessionMlAwb, Entry(kFormatYuv54, kWidth, kHeight, src),
		Entry(kFormatYuv54, kWidth, kHeight, dst), nullptr);
}
BENCHMARK(BM_MlAwb)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
