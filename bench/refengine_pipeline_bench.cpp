// The reference engine's pipelines on a scene like a photograph, each
// timed in the same run as its peer: RAW to JPEG and JPEG encode against
// TurboJPEG encoding the same image alone, Bayer to NV12 against an unpack
// loop and libyuv's conversion of a frame already demosaiced, the scale to
// 1080p against libyuv's NV12 scaler. Frames of 1, 4, 12 and 48 MP, so the
// cost per pixel shows whether it stays flat. Counters:
//   ns_px    the engine's time per pixel
//   peer_px  the peer's time per pixel
//   x_peer   the engine's time over the peer's (both from this run)
// One core: taskset -c 0 refengine_pipeline_bench (the engine then uses no
// band threads); all cores: refengine_pipeline_bench.
#include <benchmark/benchmark.h>

#include <libyuv/convert.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/scale.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "PhotoScene.h"
#include "hostplatform/HostBuffers.h"
#include "refengine/ReferenceEngine.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Size {
	int32_t width, height;
};
// 4:3 frames of about 1, 4, 12 and 48 MP.
constexpr Size kSizes[] = { { 1152, 864 }, { 2304, 1728 }, { 4000, 3000 }, { 8000, 6000 } };

class Buffer
{
public:
	explicit Buffer(size_t size) : mBytes(new uint8_t[size]), mSize(size)
	{
		std::memset(mBytes.get(), 0, size); // touched once, before any timing
		mHandle = hostplatform::RegisterBuffer(mBytes.get(), size);
	}
	~Buffer() { hostplatform::UnregisterBuffer(mBytes.get()); }
	Buffer(const Buffer&) = delete;
	Buffer& operator=(const Buffer&) = delete;
	uint8_t* data() const { return mBytes.get(); }
	size_t size() const { return mSize; }
	void* handle() const { return mHandle; }

private:
	std::unique_ptr<uint8_t[]> mBytes;
	size_t mSize;
	void* mHandle;
};

PostprocBuffer Entry(int32_t format, int32_t width, int32_t height, const Buffer& b)
{
	PostprocBuffer e{};
	e.format = format;
	e.width = width;
	e.height = height;
	e.phHandle = b.handle();
	return e;
}

// One synchronous session and its request, sent again and again.
class Session
{
public:
	Session(int32_t type, const PostprocBuffer& input, const PostprocBuffer& output,
		void* privateData)
	{
		PostprocSessionParams session{};
		session.sessionType = type;
		mHandle = CameraPostProc_Create(&session);
		mParams.inputBuffers.push_back(input);
		mParams.outputBuffers.push_back(output);
		static uint8_t metadata[64];
		mParams.pCameraMetadata = metadata;
		mParams.privateData = privateData;
		mParams.requestValid = 1;
	}
	~Session()
	{
		CameraPostProc_ReleaseResources(mHandle);
		CameraPostProc_Destroy(mHandle);
	}
	// The engine's result, or 0 with `ok` false.
	PostprocResult Run(bool* ok)
	{
		const PostprocResult result = CameraPostProc_Process(mHandle, &mParams);
		*ok = PostprocResultStatus(result) == 0;
		return result;
	}
	// Whether the engine did the request.
	bool Ran()
	{
		bool ok = false;
		Run(&ok);
		return ok;
	}

private:
	PostprocHandle mHandle;
	PostprocProcessParams mParams;
};

// The scene at one size: packed RAW10, and the engine's own NV12 of it
// (what its JPEG steps encode).
struct Scene {
	Size size;
	std::unique_ptr<Buffer> raw;
	std::unique_ptr<Buffer> nv12;
	std::vector<uint8_t> y, u, v; // the NV12 as tight planes
};

const Scene& SceneOf(int index)
{
	static std::map<int, Scene> scenes;
	auto found = scenes.find(index);
	if (found != scenes.end())
		return found->second;
	Scene& s = scenes[index];
	s.size = kSizes[index];
	const int32_t w = s.size.width, h = s.size.height;
	const std::vector<uint8_t> packed = photoscene::PackRaw10(photoscene::MakeBayer10(w, h), w, h);
	s.raw = std::make_unique<Buffer>(packed.size());
	std::memcpy(s.raw->data(), packed.data(), packed.size());
	s.nv12 = std::make_unique<Buffer>(static_cast<size_t>(w) * h * 3 / 2);
	Raw2yuvPrivate priv{};
	Session toYuv(kSessionBayerToYuv, Entry(kFormatRaw32, w, h, *s.raw),
		      Entry(kFormatYuv54, w, h, *s.nv12), &priv);
	bool ok = false;
	toYuv.Run(&ok);
	s.y.resize(static_cast<size_t>(w) * h);
	s.u.resize(static_cast<size_t>(w) * h / 4);
	s.v.resize(s.u.size());
	libyuv::NV12ToI420(s.nv12->data(), w, s.nv12->data() + static_cast<size_t>(w) * h, w,
			   s.y.data(), w, s.u.data(), w / 2, s.v.data(), w / 2, w, h);
	return s;
}

// TurboJPEG alone on the scene's planes, at the engine's quality and
// subsampling, into a buffer it keeps.
class Encoder
{
public:
	explicit Encoder(const Scene& scene)
		: mScene(scene), mHandle(tjInitCompress()),
		  mCapacity(tjBufSize(scene.size.width, scene.size.height, TJSAMP_420)),
		  mOut(new unsigned char[mCapacity])
	{
	}
	~Encoder() { tjDestroy(mHandle); }
	unsigned long Encode()
	{
		const unsigned char* planes[3] = { mScene.y.data(), mScene.u.data(), mScene.v.data() };
		const int w = mScene.size.width;
		const int strides[3] = { w, w / 2, w / 2 };
		unsigned char* out = mOut.get();
		unsigned long size = mCapacity;
		tjCompressFromYUVPlanes(mHandle, planes, w, strides, mScene.size.height, TJSAMP_420,
					&out, &size, refengine::kJpegQuality, TJFLAG_NOREALLOC);
		return size;
	}

private:
	const Scene& mScene;
	tjhandle mHandle;
	unsigned long mCapacity;
	std::unique_ptr<unsigned char[]> mOut;
};

double Seconds(Clock::time_point since)
{
	return std::chrono::duration<double>(Clock::now() - since).count();
}

// Times `engine` and `peer` alternately; the benchmark's time is the
// engine's.
template <typename Engine, typename Peer>
void Alternate(benchmark::State& state, double pixels, Engine engine, Peer peer)
{
	engine(); // the engine's working memory and threads, and the caches, warmed
	peer();
	double engineSeconds = 0, peerSeconds = 0;
	for (auto _ : state) {
		Clock::time_point start = Clock::now();
		if (!engine()) {
			state.SkipWithError("the engine refused the request");
			return;
		}
		const double took = Seconds(start);
		engineSeconds += took;
		state.SetIterationTime(took);
		start = Clock::now();
		peer();
		peerSeconds += Seconds(start);
	}
	const double n = static_cast<double>(state.iterations()) * pixels;
	state.counters["ns_px"] = engineSeconds * 1e9 / n;
	state.counters["peer_px"] = peerSeconds * 1e9 / n;
	state.counters["x_peer"] = engineSeconds / peerSeconds;
	state.counters["MP"] = pixels / 1e6;
}

void BM_RawToJpegVsTurboJpeg(benchmark::State& state)
{
	const Scene& scene = SceneOf(static_cast<int>(state.range(0)));
	const int32_t w = scene.size.width, h = scene.size.height;
	Buffer jpeg(static_cast<size_t>(w) * h);
	Raw2JpegPrivate priv{};
	Session session(kSessionRawToJpeg, Entry(kFormatRaw32, w, h, *scene.raw),
			Entry(kFormatJpeg33, w, h, jpeg), &priv);
	Encoder encoder(scene);
	uint32_t bytes = 0;
	Alternate(
		state, static_cast<double>(w) * h,
		[&] {
			bool ok = false;
			bytes = PostprocResultValue(session.Run(&ok));
			return ok;
		},
		[&] { benchmark::DoNotOptimize(encoder.Encode()); });
	state.counters["jpeg_MB"] = bytes / 1e6;
}
BENCHMARK(BM_RawToJpegVsTurboJpeg)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_JpegEncodeVsTurboJpeg(benchmark::State& state)
{
	const Scene& scene = SceneOf(static_cast<int>(state.range(0)));
	const int32_t w = scene.size.width, h = scene.size.height;
	Buffer jpeg(static_cast<size_t>(w) * h);
	uint8_t priv = 0;
	Session session(kSessionJpegEncode, Entry(kFormatYuv54, w, h, *scene.nv12),
			Entry(kFormatJpeg33, w, h, jpeg), &priv);
	Encoder encoder(scene);
	Alternate(
		state, static_cast<double>(w) * h, [&] { return session.Ran(); },
		[&] { benchmark::DoNotOptimize(encoder.Encode()); });
}
BENCHMARK(BM_JpegEncodeVsTurboJpeg)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The peer of the Bayer chain: a plain RAW10 unpack loop over the frame
// and libyuv's conversion of a frame already demosaiced to NV12; what the
// engine adds is its demosaic.
class ChainPeer
{
public:
	explicit ChainPeer(const Scene& scene)
		: mScene(scene), mSamples(static_cast<size_t>(scene.size.width) * scene.size.height),
		  mArgb(mSamples.size() * 4, 0x80), mI420(mSamples.size() * 3 / 2),
		  mNv12(mSamples.size() * 3 / 2)
	{
	}
	void Run()
	{
		const int32_t w = mScene.size.width, h = mScene.size.height;
		const uint8_t* in = mScene.raw->data();
		uint16_t* out = mSamples.data();
		for (size_t i = 0; i < mSamples.size(); i += 4, in += 5, out += 4)
			for (int k = 0; k < 4; k++)
				out[k] = static_cast<uint16_t>((in[k] << 2) | ((in[4] >> (2 * k)) & 3));
		benchmark::DoNotOptimize(mSamples.data());
		uint8_t* y = mI420.data();
		uint8_t* u = y + static_cast<size_t>(w) * h;
		uint8_t* v = u + static_cast<size_t>(w) * h / 4;
		libyuv::ARGBToJ420(mArgb.data(), w * 4, y, w, u, w / 2, v, w / 2, w, h);
		libyuv::I420ToNV12(y, w, u, w / 2, v, w / 2, mNv12.data(), w,
				   mNv12.data() + static_cast<size_t>(w) * h, w, w, h);
		benchmark::DoNotOptimize(mNv12.data());
	}

private:
	const Scene& mScene;
	std::vector<uint16_t> mSamples;
	std::vector<uint8_t> mArgb, mI420, mNv12;
};

void BM_BayerToNv12VsUnpackAndLibyuv(benchmark::State& state)
{
	const Scene& scene = SceneOf(static_cast<int>(state.range(0)));
	const int32_t w = scene.size.width, h = scene.size.height;
	Buffer nv12(static_cast<size_t>(w) * h * 3 / 2);
	Raw2yuvPrivate priv{};
	Session session(kSessionBayerToYuv, Entry(kFormatRaw32, w, h, *scene.raw),
			Entry(kFormatYuv54, w, h, nv12), &priv);
	ChainPeer peer(scene);
	Alternate(
		state, static_cast<double>(w) * h, [&] { return session.Ran(); }, [&] { peer.Run(); });
}
BENCHMARK(BM_BayerToNv12VsUnpackAndLibyuv)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ScaleTo1080pVsLibyuv(benchmark::State& state)
{
	const Scene& scene = SceneOf(static_cast<int>(state.range(0)));
	const int32_t w = scene.size.width, h = scene.size.height;
	Buffer out(1920 * 1080 * 3 / 2);
	std::vector<uint8_t> peerOut(out.size());
	IpeReprocPrivate priv{};
	Session session(kSessionIpeReprocess, Entry(kFormatYuv54, w, h, *scene.nv12),
			Entry(kFormatYuv54, 1920, 1080, out), &priv);
	const uint8_t* src = scene.nv12->data();
	Alternate(
		state, static_cast<double>(w) * h, [&] { return session.Ran(); },
		[&] {
			libyuv::NV12Scale(src, w, src + static_cast<size_t>(w) * h, w, w, h,
					  peerOut.data(), 1920, peerOut.data() + 1920 * 1080, 1920,
					  1920, 1080, libyuv::kFilterBox);
			benchmark::DoNotOptimize(peerOut.data());
		});
}
BENCHMARK(BM_ScaleTo1080pVsLibyuv)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
