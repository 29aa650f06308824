// What the host reference engine costs per request at a 12-megapixel
// sensor size, so that demo and end-to-end runs can be sized.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "hostplatform/HostBuffers.h"
#include "refengine/ReferenceEngine.h"

namespace {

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

PostprocBuffer Entry(int32_t format, int32_t width, int32_t height, const Buffer& b)
{
	PostprocBuffer e{};
	e.format = format;
	e.width = width;
	e.height = height;
	e.phHandle = b.handle;
	return e;
}

// A textured frame, so that the JPEG has detail to encode.
void Texture(Buffer& b)
{
	for (size_t i = 0; i < b.bytes.size(); i++)
		b.bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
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
	PostprocHandle handle = CameraPostProc_Create(&session);
	params.privateData = priv;
	for (auto _ : state) {
		PostprocResult result = CameraPostProc_Process(handle, &params);
		if (PostprocResultStatus(result) != 0)
			state.SkipWithError("engine refused the request");
		benchmark::DoNotOptimize(result);
	}
	CameraPostProc_ReleaseResources(handle);
	CameraPostProc_Destroy(handle);
}

void BM_RawUnpack10(benchmark::State& state)
{
	Buffer src(kWidth / 4 * 5 * kHeight);
	Buffer dst(kWidth * 2 * kHeight);
	RawUnpackPrivate priv{};
	RunSync(state, kSessionRawUnpack, Entry(kFormatRaw32, kWidth, kHeight, src),
		Entry(kFormatUnpacked22, kWidth, kHeight, dst), &priv);
}
BENCHMARK(BM_RawUnpack10)->Unit(benchmark::kMillisecond);

void BM_BayerToNv12(benchmark::State& state)
{
	Buffer src(kWidth / 4 * 5 * kHeight);
	Buffer dst(kWidth * kHeight * 3 / 2);
	Raw2yuvPrivate priv{};
	RunSync(state, kSessionBayerToYuv, Entry(kFormatRaw32, kWidth, kHeight, src),
		Entry(kFormatYuv54, kWidth, kHeight, dst), &priv);
}
BENCHMARK(BM_BayerToNv12)->Unit(benchmark::kMillisecond);

void BM_RawToJpeg(benchmark::State& state)
{
	Buffer src(kWidth / 4 * 5 * kHeight);
	Texture(src);
	Buffer dst(kWidth * kHeight * 2);
	Raw2JpegPrivate priv{};
	RunSync(state, kSessionRawToJpeg, Entry(kFormatRaw32, kWidth, kHeight, src),
		Entry(kFormatJpeg33, 1, 1, dst), &priv);
}
BENCHMARK(BM_RawToJpeg)->Unit(benchmark::kMillisecond);

void BM_JpegEncodeNv21(benchmark::State& state)
{
	Buffer src(kWidth * kHeight * 3 / 2);
	Texture(src);
	Buffer dst(kWidth * kHeight * 2);
	uint8_t priv = 0;
	RunSync(state, kSessionJpegEncode, Entry(kFormatYuv265, kWidth, kHeight, src),
		Entry(kFormatJpeg33, 1, 1, dst), &priv);
}
BENCHMARK(BM_JpegEncodeNv21)->Unit(benchmark::kMillisecond);

void BM_IpeScaleToFullHd(benchmark::State& state)
{
	Buffer src(kWidth * kHeight * 3 / 2);
	Buffer dst(1920 * 1080 * 3 / 2);
	IpeReprocPrivate priv{};
	RunSync(state, kSessionIpeReprocess, Entry(kFormatYuv54, kWidth, kHeight, src),
		Entry(kFormatYuv265, 1920, 1080, dst), &priv);
}
BENCHMARK(BM_IpeScaleToFullHd)->Unit(benchmark::kMillisecond);

void BM_MlAwb(benchmark::State& state)
{
	Buffer src(kWidth * kHeight * 3 / 2);
	Buffer dst(kWidth * kHeight * 3 / 2);
	RunSync(state, kSessionMlAwb, Entry(kFormatYuv54, kWidth, kHeight, src),
		Entry(kFormatYuv54, kWidth, kHeight, dst), nullptr);
}
BENCHMARK(BM_MlAwb)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
