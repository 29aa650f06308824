// RAW to JPEG with its completion: a Bayer frame (RGGB, MIPI RAW10) of a
// smooth scene is generated here and sent to the RAW to JPEG client, whose
// completion arrives on an engine thread. Writes the JPEG and, as a picture
// to compare it with, the scene as it should look (sRGB, binary PPM).
// Usage: raw_to_jpeg [OUTPUT_DIR]   (default: the current folder)
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Completion.h"
#include "HostImage.h"
#include "HostLog.h"
#include "resourcepool/Raw2JpegClient.h"
#include "hostplatform/HostTrace.h"
#include "resourcepool/ResourcePool.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int32_t kRaw10Stride = kWidth * 5 / 4;
constexpr int32_t kFrameNum = 42;

struct Linear {
	double r, g, b; // linear light, 0..1
};

// The scene: smooth colour ramps, which a bilinear demosaic reproduces.
Linear SceneAt(int32_t x, int32_t y)
{
	double u = static_cast<double>(x) / (kWidth - 1);
	double v = static_cast<double>(y) / (kHeight - 1);
	return { 0.05 + 0.80 * u, 0.10 + 0.70 * v, 0.60 - 0.45 * u * v };
}

uint16_t Sample10(double linear)
{
	return static_cast<uint16_t>(std::lround(linear * 1023));
}

// The sensor's view: one colour per pixel in RGGB order, packed as MIPI
// RAW10 (the high 8 bits of four pixels, then their low bits in one byte,
// first pixel lowest).
void FillRaw10(uint8_t* frame)
{
	for (int32_t y = 0; y < kHeight; y++) {
		for (int32_t x = 0; x < kWidth; x += 4) {
			uint8_t* group = frame + y * kRaw10Stride + x / 4 * 5;
			group[4] = 0;
			for (int32_t i = 0; i < 4; i++) {
				Linear c = SceneAt(x + i, y);
				bool evenRow = y % 2 == 0, evenCol = (x + i) % 2 == 0;
				double value = evenRow && evenCol     ? c.r
					       : !evenRow && !evenCol ? c.b
								      : c.g;
				uint16_t s = Sample10(value);
				group[i] = static_cast<uint8_t>(s >> 2);
				group[4] |= static_cast<uint8_t>((s & 3) << (2 * i));
			}
		}
	}
}

uint8_t Srgb8(double linear)
{
	double e = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
	return static_cast<uint8_t>(std::lround(e * 255));
}

// The scene as a picture of the 10-bit samples the sensor gave.
std::vector<uint8_t> ScenePpm()
{
	std::string header =
		"P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
	std::vector<uint8_t> ppm(header.begin(), header.end());
	for (int32_t y = 0; y < kHeight; y++) {
		for (int32_t x = 0; x < kWidth; x++) {
			Linear c = SceneAt(x, y);
			for (double channel : { c.r, c.g, c.b })
				ppm.push_back(Srgb8(Sample10(channel) / 1023.0));
		}
	}
	return ppm;
}

} // namespace

int main(int argc, char** argv)
{
	const std::string dir = argc > 1 ? argv[1] : ".";
	example::ShowLibraryErrorsOnly();
	const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
	// The library's trace points of this run, for a trace viewer.
	const std::string tracePath = dir + "/raw_to_jpeg_" + size + ".trace.json";
	hostplatform::StartTrace(tracePath);
	example::RegisteredBuffer raw(static_cast<size_t>(kRaw10Stride) * kHeight, kRaw10Stride,
				      kHeight);
	example::RegisteredBuffer jpeg(example::JpegCapacity(kWidth, kHeight));
	FillRaw10(raw.data());

	std::shared_ptr<Raw2JpegClient> client = GetResourcePool()->CreateRaw2JpegClient();
	if (!client)
		return 1;
	client->Init(0, "raw_to_jpeg example");
	auto completion = std::make_shared<example::Completion>();
	// The client keeps the request until its completion: it is shared.
	auto info = std::make_shared<Raw2JpegInfo>();
	info->srcAddr = raw.data();
	info->srcWidth = kWidth;
	info->srcHeight = kHeight;
	info->srcStride = kRaw10Stride;
	info->srcFormat = rp::kRawFormatMipi10;
	info->srcSize = static_cast<int32_t>(raw.size());
	info->dstAddr = jpeg.data();
	info->dstStride = static_cast<int32_t>(jpeg.size());
	info->bufSize = static_cast<int32_t>(jpeg.size());
	info->pCameraMetadata = example::CameraMetadata();
	info->frameNum = kFrameNum;
	info->jpegWidth = kWidth;
	info->jpegHeight = kHeight;
	info->dstWidth = static_cast<int32_t>(jpeg.size()); // the output buffer's capacity
	info->dstHeight = 1;
	info->callback = [completion](int frameNum) { completion->Arrived(frameNum); };

	int status = client->Process(info);
	int completed = status == 0 ? completion->Wait(std::chrono::seconds(20)) : -1;
	// Ends the session; requests still in flight are dropped.
	client->Destroy();
	if (status != 0 || completed != kFrameNum) {
		std::fprintf(stderr, "Raw2JpegClient: Process returned %d, completion for frame %d\n",
			     status, completed);
		return 1;
	}
	size_t bytes = example::JpegLength(jpeg.data(), jpeg.size());
	if (bytes == 0) {
		std::fprintf(stderr, "no JPEG in the output buffer\n");
		return 1;
	}
	std::vector<uint8_t> scene = ScenePpm();
	const std::string jpegPath = dir + "/raw_to_jpeg_" + size + ".jpg";
	if (!example::WriteFile(dir + "/raw_to_jpeg_scene_" + size + ".ppm", scene.data(),
				scene.size()) ||
	    !example::WriteFile(jpegPath, jpeg.data(), bytes))
		return 1;
	std::printf("%s: %zu bytes, completion for frame %d\n", jpegPath.c_str(), bytes, completed);
	if (!hostplatform::FlushTrace()) {
		std::fprintf(stderr, "cannot write the trace %s\n", tracePath.c_str());
		return 1;
	}
	std::printf("%s: the run's trace\n", tracePath.c_str());
	return 0;
}
