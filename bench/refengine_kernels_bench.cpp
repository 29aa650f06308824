// The reference engine's per-row stages at 12 MP (4000x3000) on one core,
// each beside its peer in the same run, on a scene like a photograph
// (smooth areas, edges, mild sensor noise):
// - RAW10/12/14 unpack at every kernel level the CPU runs, beside a plain
//   loop over the packed groups;
// - the demosaic with the sRGB curve and the conversion to 4:2:0 (libyuv),
//   at every level (C is the engine's former code), beside OpenCV's 16-bit
//   bilinear demosaic and conversion to 8 bits when OpenCV was found;
// - ML AWB (4:2:0 to BGRA, estimate, gains, back to 4:2:0), fused and as
//   its ten-pass reference, beside the same frame with a one-pass grey
//   world.
// Compare rows within one run: README "Performance" has the ratios and the
// command.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include "Demosaic.h"
#include "EngineKernelLevels.h"
#include "kernels/GammaTable.h"
#include "kernels/RowKernels.h"
#include "kernels/WhiteBalanceKernels.h"
#include "refengine/Srgb.h"

#if defined(RP_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using refengine::kernels::EngineKernels;

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

// Linear light (0 to 1) of each colour at x, y: a sky-like gradient, a
// lit wall with a window grid, two discs, a soft shadow; edges are sharp.
std::array<double, 3> SceneAt(int32_t x, int32_t y)
{
	const double u = static_cast<double>(x) / kWidth, v = static_cast<double>(y) / kHeight;
	std::array<double, 3> rgb = { 0.25 + 0.2 * v, 0.35 + 0.2 * v, 0.6 + 0.1 * u }; // sky
	if (v > 0.35 && u > 0.1 && u < 0.7) { // a wall with windows
		rgb = { 0.55 - 0.2 * u, 0.45 - 0.15 * u, 0.3 };
		if (std::fmod(u * 20, 1.0) > 0.6 && std::fmod(v * 15, 1.0) > 0.5)
			rgb = { 0.05, 0.06, 0.08 };
	}
	const double d1 = std::hypot(u - 0.8, v - 0.7), d2 = std::hypot(u - 0.3, v - 0.2);
	if (d1 < 0.12)
		rgb = { 0.7 * (1 - d1 * 4), 0.2, 0.1 }; // a red ball, shaded
	if (d2 < 0.05)
		rgb = { 0.95, 0.95, 0.9 }; // a bright lamp, near clipping
	if (v > 0.85)
		rgb = { 0.2 + 0.1 * u, 0.25, 0.15 }; // grass
	return rgb;
}

// The scene as an RGGB frame of 10-bit samples with mild noise.
const std::vector<uint16_t>& PhotoBayer10()
{
	static const std::vector<uint16_t> frame = [] {
		std::vector<uint16_t> samples(kPixels);
		std::mt19937 random(12);
		std::normal_distribution<double> noise(0.0, 3.0);
		for (int32_t y = 0; y < kHeight; y++)
			for (int32_t x = 0; x < kWidth; x++) {
				const std::array<double, 3> rgb = SceneAt(x, y);
				const int site = (y % 2) * 2 + (x % 2); // R, G, G, B
				const double light = rgb[site == 0 ? 0 : site == 3 ? 2 : 1];
				const double value = light * 1023 + noise(random);
				samples[static_cast<size_t>(y) * kWidth + x] =
					static_cast<uint16_t>(std::clamp(value, 0.0, 1023.0));
			}
		return samples;
	}();
	return frame;
}

// The MIPI packing of the frame's samples, at `bits` (10, 12 or 14; the
// 10-bit samples shifted up), rows tight.
std::vector<uint8_t> Packed(int bits, size_t* rowBytes)
{
	const int groupPixels = bits == 12 ? 2 : 4;
	const int groupBytes = groupPixels * bits / 8;
	*rowBytes = static_cast<size_t>(kWidth) / groupPixels * groupBytes;
	std::vector<uint8_t> packed(*rowBytes * kHeight);
	const std::vector<uint16_t>& samples = PhotoBayer10();
	const int lowBits = bits - 8;
	for (int32_t y = 0; y < kHeight; y++)
		for (int32_t g = 0; g < kWidth / groupPixels; g++) {
			uint8_t* group = packed.data() + y * *rowBytes + g * groupBytes;
			uint32_t low = 0;
			for (int i = 0; i < groupPixels; i++) {
				const uint32_t s =
					static_cast<uint32_t>(samples[y * kWidth + g * groupPixels + i])
					<< (bits - 10);
				group[i] = static_cast<uint8_t>(s >> lowBits);
				low |= (s & ((1u << lowBits) - 1)) << (lowBits * i);
			}
			for (int i = 0; i < groupBytes - groupPixels; i++)
				group[groupPixels + i] = static_cast<uint8_t>(low >> (8 * i));
		}
	return packed;
}

// A plain loop over the RAW10 groups: the peer the unpack is held to.
void PlainUnpackRaw10(const uint8_t* src, int32_t width, uint16_t* dst)
{
	for (int32_t x = 0; x < width; x += 4, src += 5, dst += 4) {
		const uint8_t low = src[4];
		dst[0] = static_cast<uint16_t>(src[0] << 2 | (low & 3));
		dst[1] = static_cast<uint16_t>(src[1] << 2 | ((low >> 2) & 3));
		dst[2] = static_cast<uint16_t>(src[2] << 2 | ((low >> 4) & 3));
		dst[3] = static_cast<uint16_t>(src[3] << 2 | (low >> 6));
	}
}

void PlainUnpackRaw12(const uint8_t* src, int32_t width, uint16_t* dst)
{
	for (int32_t x = 0; x < width; x += 2, src += 3, dst += 2) {
		dst[0] = static_cast<uint16_t>(src[0] << 4 | (src[2] & 0xf));
		dst[1] = static_cast<uint16_t>(src[1] << 4 | (src[2] >> 4));
	}
}

void PlainUnpackRaw14(const uint8_t* src, int32_t width, uint16_t* dst)
{
	for (int32_t x = 0; x < width; x += 4, src += 7, dst += 4) {
		const uint32_t low = src[4] | (src[5] << 8) | (src[6] << 16);
		dst[0] = static_cast<uint16_t>(src[0] << 6 | (low & 0x3f));
		dst[1] = static_cast<uint16_t>(src[1] << 6 | ((low >> 6) & 0x3f));
		dst[2] = static_cast<uint16_t>(src[2] << 6 | ((low >> 12) & 0x3f));
		dst[3] = static_cast<uint16_t>(src[3] << 6 | (low >> 18));
	}
}

void RunUnpack(benchmark::State& state, int bits, refengine::kernels::UnpackRowFn unpack)
{
	size_t rowBytes = 0;
	const std::vector<uint8_t> packed = Packed(bits, &rowBytes);
	std::vector<uint16_t> out(kPixels);
	for (auto _ : state) {
		for (int32_t y = 0; y < kHeight; y++)
			unpack(packed.data() + y * rowBytes, kWidth, out.data() + y * kWidth);
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * packed.size());
}

// 4:2:0 planes of the frame, the engine's working form.
struct Planes {
	std::vector<uint8_t> y = std::vector<uint8_t>(kPixels);
	std::vector<uint8_t> u = std::vector<uint8_t>(kPixels / 4);
	std::vector<uint8_t> v = std::vector<uint8_t>(kPixels / 4);

	void FromArgb(const uint8_t* argb)
	{
		libyuv::ARGBToJ420(argb, kWidth * 4, y.data(), kWidth, u.data(), kWidth / 2,
				   v.data(), kWidth / 2, kWidth, kHeight);
	}
	void ToArgb(uint8_t* argb) const
	{
		libyuv::J420ToARGB(y.data(), kWidth, u.data(), kWidth / 2, v.data(), kWidth / 2,
				   argb, kWidth * 4, kWidth, kHeight);
	}
};

// The engine's demosaic loop at one kernel level, then the conversion.
void RunDemosaic(benchmark::State& state, const EngineKernels& level)
{
	const std::vector<uint16_t>& bayer = PhotoBayer10();
	std::vector<uint8_t> argb(kPixels * 4);
	Planes planes;
	const refengine::kernels::GammaCurve curve{ refengine::kernels::GammaTable(10), 1023, 10 };
	for (auto _ : state) {
		for (int32_t y = 0; y < kHeight; y++) {
			const int32_t above = y == 0 ? 1 : y - 1;
			const int32_t below = y == kHeight - 1 ? kHeight - 2 : y + 1;
			const refengine::kernels::BayerRows rows{ &bayer[above * size_t(kWidth)],
								  &bayer[y * size_t(kWidth)],
								  &bayer[below * size_t(kWidth)],
								  kWidth, y % 2 == 0 };
			level.demosaicRow(rows, curve, argb.data() + y * size_t(kWidth) * 4);
		}
		planes.FromArgb(argb.data());
		benchmark::DoNotOptimize(planes.y.data());
		benchmark::ClobberMemory();
	}
}

#if defined(RP_HAVE_OPENCV)
// OpenCV's bilinear demosaic of 16-bit samples (its "BG" names this RGGB
// layout), scaled to 8 bits, then the same conversion.
void RunOpenCvDemosaic(benchmark::State& state)
{
	cv::setNumThreads(1);
	const cv::Mat bayer(kHeight, kWidth, CV_16UC1, const_cast<uint16_t*>(PhotoBayer10().data()));
	cv::Mat bgra16, bgra8;
	Planes planes;
	for (auto _ : state) {
		cv::cvtColor(bayer, bgra16, cv::COLOR_BayerBG2BGRA);
		bgra16.convertTo(bgra8, CV_8U, 255.0 / 1023.0);
		planes.FromArgb(bgra8.data);
		benchmark::DoNotOptimize(planes.y.data());
		benchmark::ClobberMemory();
	}
}
#endif

// The scene demosaiced and under a warm light, as ML AWB gets it.
const Planes& WarmPhoto()
{
	static const Planes planes = [] {
		std::vector<uint8_t> argb(kPixels * 4);
		refengine::DemosaicToArgb(PhotoBayer10().data(), kWidth, kHeight, 10, argb.data());
		for (size_t i = 0; i < argb.size(); i += 4) {
			argb[i] = static_cast<uint8_t>(argb[i] * 3 / 4); // less blue
			argb[i + 2] = static_cast<uint8_t>(std::min(255, argb[i + 2] * 9 / 8)); // more red
		}
		Planes p;
		p.FromArgb(argb.data());
		return p;
	}();
	return planes;
}

// The one-pass grey world: the linear sums of the usable pixels, read once.
refengine::kernels::WhiteGains GreyWorld(const uint8_t* argb, size_t pixels)
{
	static const std::array<double, 256> linear = [] {
		std::array<double, 256> t{};
		for (int v = 0; v < 256; v++)
			t[v] = refengine::SrgbToLinear(v / 255.0);
		return t;
	}();
	double red = 0, green = 0, blue = 0;
	for (size_t i = 0; i < pixels; i++) {
		const uint8_t* p = argb + 4 * i;
		if (p[1] < 16 || std::max({ p[0], p[1], p[2] }) >= 250)
			continue;
		blue += linear[p[0]];
		green += linear[p[1]];
		red += linear[p[2]];
	}
	refengine::kernels::WhiteGains gains;
	if (red > 0 && blue > 0) {
		gains.red = std::clamp(green / red, 0.25, 4.0);
		gains.blue = std::clamp(green / blue, 0.25, 4.0);
	}
	return gains;
}

typedef refengine::kernels::WhiteGains (*EstimateFn)(const uint8_t* argb, size_t pixels);

// What BalanceWhite does: to BGRA, estimate, apply, back to 4:2:0.
void RunWhiteBalance(benchmark::State& state, EstimateFn estimate)
{
	const Planes& source = WarmPhoto();
	std::vector<uint8_t> argb(kPixels * 4);
	Planes out;
	for (auto _ : state) {
		source.ToArgb(argb.data());
		refengine::kernels::ApplyWhiteGains(estimate(argb.data(), kPixels), argb.data(),
						    kPixels);
		out.FromArgb(argb.data());
		benchmark::DoNotOptimize(out.y.data());
		benchmark::ClobberMemory();
	}
}

void RegisterAll()
{
	struct UnpackCase {
		int bits;
		refengine::kernels::UnpackRowFn plain;
		refengine::kernels::UnpackRowFn EngineKernels::*kernel;
	};
	const UnpackCase unpacks[] = {
		{ 10, PlainUnpackRaw10, &EngineKernels::unpackRaw10 },
		{ 12, PlainUnpackRaw12, &EngineKernels::unpackRaw12 },
		{ 14, PlainUnpackRaw14, &EngineKernels::unpackRaw14 },
	};
	for (const UnpackCase& c : unpacks) {
		const std::string name = "Unpack/RAW" + std::to_string(c.bits) + "/";
		benchmark::RegisterBenchmark((name + "PlainLoop").c_str(), RunUnpack, c.bits, c.plain)
			->Unit(benchmark::kMillisecond);
		for (const EngineKernels* level : rptest::RunnableEngineKernels())
			benchmark::RegisterBenchmark((name + level->name).c_str(), RunUnpack,
						     c.bits, level->*c.kernel)
				->Unit(benchmark::kMillisecond);
	}
	for (const EngineKernels* level : rptest::RunnableEngineKernels())
		benchmark::RegisterBenchmark(
			(std::string("DemosaicToJ420/") + level->name).c_str(),
			[level](benchmark::State& state) { RunDemosaic(state, *level); })
			->Unit(benchmark::kMillisecond);
#if defined(RP_HAVE_OPENCV)
	benchmark::RegisterBenchmark("DemosaicToJ420/OpenCV", RunOpenCvDemosaic)->Unit(benchmark::kMillisecond);
#endif
	benchmark::RegisterBenchmark("MlAwb/Fused", RunWhiteBalance,
				     static_cast<EstimateFn>(refengine::kernels::EstimateWhiteGains))
		->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("MlAwb/TenPassReference", RunWhiteBalance,
				     refengine::kernels::EstimateWhiteGains_Reference)
		->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("MlAwb/GreyWorldOnePass", RunWhiteBalance, GreyWorld)
		->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
	RegisterAll();
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
