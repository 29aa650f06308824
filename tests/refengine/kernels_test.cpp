// The engine's row kernels at every level this CPU runs against their C
// definitions: every width from 1 (2 for the demosaic) to 67 and a few
// large ones, the rows at every start alignment, and rows that end where an
// inaccessible page begins, so that a read or write past a row faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Demosaic.h"
#include "EngineKernelLevels.h"
#include "PageEndArena.h"
#include "kernels/GammaTable.h"
#include "kernels/RowKernels.h"
#include "kernels/WhiteBalanceKernels.h"
#include "refengine/Srgb.h"

namespace {

using refengine::kernels::BayerRows;
using refengine::kernels::EngineKernels;
using refengine::kernels::GammaCurve;
using refengine::kernels::UnpackRowFn;
using rptest::PageEndArena;

constexpr uint8_t kCanary = 0xa5;
// Start alignments: every byte offset within a 32-byte vector.
constexpr int kAlignments = 32;

std::vector<int32_t> Widths(int32_t first)
{
	std::vector<int32_t> widths;
	for (int32_t w = first; w <= 67; w++)
		widths.push_back(w);
	for (int32_t w : { 255, 1000, 4001, 4096 })
		widths.push_back(w);
	return widths;
}

TEST(EngineKernelLevels, TheChosenLevelIsTheLastOneThisCpuRuns)
{
	const std::vector<const EngineKernels*> runnable = rptest::RunnableEngineKernels();
	ASSERT_FALSE(runnable.empty());
	EXPECT_STREQ(runnable.front()->name, "C");
	EXPECT_EQ(&refengine::kernels::ChosenKernels(), runnable.back());
#if defined(__x86_64__) || (defined(__aarch64__) && defined(__ARM_NEON))
	EXPECT_GT(runnable.size(), 1u) << "no vector level runs here";
#endif
}

struct UnpackLayout {
	const char* name;
	UnpackRowFn EngineKernels::*kernel;
	size_t (*rowBytes)(int32_t width);
};

const UnpackLayout kUnpackLayouts[] = {
	{ "RAW10", &EngineKernels::unpackRaw10, [](int32_t w) { return (w + 3) / 4 * size_t{ 5 }; } },
	{ "RAW12", &EngineKernels::unpackRaw12, [](int32_t w) { return (w + 1) / 2 * size_t{ 3 }; } },
	{ "RAW14", &EngineKernels::unpackRaw14, [](int32_t w) { return (w + 3) / 4 * size_t{ 7 }; } },
	{ "RAW16", &EngineKernels::unpackRaw16, [](int32_t w) { return 2 * size_t(w); } },
};

// Any bytes are a valid packing, so random rows reach every bit of every
// group.
TEST(EngineKernelLevels, UnpackMatchesTheCKernelAtEveryWidthAndAlignment)
{
	const EngineKernels& reference = *rptest::RunnableEngineKernels().front();
	PageEndArena srcArena(4096 * 2 + 64);
	PageEndArena dstArena(4096 * 2 + 64);
	ASSERT_TRUE(srcArena.Ok() && dstArena.Ok());
	std::mt19937 random(26);
	for (const EngineKernels* level : rptest::RunnableEngineKernels())
		for (const UnpackLayout& layout : kUnpackLayouts)
			for (int32_t width : Widths(1))
				for (int align = 0; align < kAlignments; align++) {
					SCOPED_TRACE(std::string(level->name) + " " + layout.name +
						     " width " + std::to_string(width) +
						     " alignment " + std::to_string(align));
					const size_t bytes = layout.rowBytes(width);
					// The row ends `align` bytes before the guard page
					// (at it for 0); its output likewise, in samples.
					uint8_t* src = srcArena.BlockAtEnd(bytes + align);
					for (size_t i = 0; i < bytes + align; i++)
						src[i] = static_cast<uint8_t>(random());
					const int32_t dstSlack = align % 16;
					uint8_t* dstBytes =
						dstArena.BlockAtEnd(2 * size_t(width + dstSlack));
					std::memset(dstBytes, kCanary, 2 * size_t(width + dstSlack));
					uint16_t* dst = reinterpret_cast<uint16_t*>(dstBytes);
					std::vector<uint16_t> want(width);
					(reference.*layout.kernel)(src, width, want.data());

					(level->*layout.kernel)(src, width, dst);
					ASSERT_EQ(std::memcmp(dst, want.data(), 2 * size_t(width)), 0);
					for (int32_t i = 0; i < 2 * dstSlack; i++)
						ASSERT_EQ(dstBytes[2 * width + i], kCanary)
							<< "wrote past the row";
				}
}

// The C kernel itself against the packing's definition, at a width with
// every pixel of a group: the vector levels are only as right as it is.
TEST(EngineKernelLevels, TheCUnpackReadsThePackingAsDefined)
{
	// Groups of the sample values 0x3ff, 0x001, 0x2aa, 0x155 (RAW10),
	// 0xfff, 0x801 (RAW12) and 0x3fff, 0x0001, 0x2aaa, 0x1555 (RAW14).
	const uint8_t raw10[] = { 0xff, 0x00, 0xaa, 0x55, 0b01'10'01'11 };
	const uint8_t raw12[] = { 0xff, 0x80, 0x1f };
	const uint8_t raw14[] = { 0xff,        0x00,       0xaa, 0x55, 0b01'000000 | 0x3f,
				  0b1010'0000, 0b010101'10 };
	uint16_t out[4];
	refengine::kernels::UnpackRaw10_C(raw10, 4, out);
	EXPECT_EQ(std::vector<uint16_t>(out, out + 4),
		  (std::vector<uint16_t>{ 0x3ff, 0x001, 0x2aa, 0x155 }));
	refengine::kernels::UnpackRaw12_C(raw12, 2, out);
	EXPECT_EQ(std::vector<uint16_t>(out, out + 2), (std::vector<uint16_t>{ 0xfff, 0x801 }));
	refengine::kernels::UnpackRaw14_C(raw14, 4, out);
	EXPECT_EQ(std::vector<uint16_t>(out, out + 4),
		  (std::vector<uint16_t>{ 0x3fff, 0x0001, 0x2aaa, 0x1555 }));
}

// Samples over the whole 16-bit range, so that the clamp to the depth's
// largest value is reached at every depth; depths of 1 and 8 bits have
// tables shorter than the pages a permuted lookup reads.
TEST(EngineKernelLevels, DemosaicMatchesTheCKernelAtEveryWidthAndAlignment)
{
	const EngineKernels& reference = *rptest::RunnableEngineKernels().front();
	constexpr size_t kLargest = 4096;
	PageEndArena rowArenas[3] = { PageEndArena(2 * kLargest + 64), PageEndArena(2 * kLargest + 64),
				      PageEndArena(2 * kLargest + 64) };
	PageEndArena outArena(4 * kLargest + 64);
	std::mt19937 random(2026);
	for (const EngineKernels* level : rptest::RunnableEngineKernels())
		for (int bits : { 1, 8, 10, 12, 14, 16 }) {
			const GammaCurve curve{ refengine::kernels::GammaTable(bits),
						(1u << bits) - 1, bits };
			for (int32_t width : Widths(2))
				for (int align = 0; align < kAlignments; align += (width > 67 ? 7 : 1)) {
					SCOPED_TRACE(std::string(level->name) + " bits " +
						     std::to_string(bits) + " width " +
						     std::to_string(width) + " alignment " +
						     std::to_string(align));
					const uint16_t* lines[3];
					for (int i = 0; i < 3; i++) {
						// Two-byte steps of alignment; the row at the
						// guard for the first of each 16.
						const int32_t slack = (align + i) % 16;
						uint16_t* line = reinterpret_cast<uint16_t*>(
							rowArenas[i].BlockAtEnd(
								2 * size_t(width + slack)));
						for (int32_t x = 0; x < width + slack; x++)
							line[x] = static_cast<uint16_t>(
								random() % 2
									? random()
									: random() & curve.maxValue);
						lines[i] = line;
					}
					uint8_t* out = outArena.BlockAtEnd(4 * size_t(width) + align);
					std::memset(out, kCanary, 4 * size_t(width) + align);
					for (bool redRow : { true, false }) {
						const BayerRows rows{ lines[0], lines[1], lines[2],
								      width, redRow };
						std::vector<uint8_t> want(4 * size_t(width));
						reference.demosaicRow(rows, curve, want.data());
						level->demosaicRow(rows, curve, out);
						ASSERT_EQ(std::memcmp(out, want.data(), want.size()), 0)
							<< (redRow ? "red row" : "blue row");
						for (int i = 0; i < align; i++)
							ASSERT_EQ(out[want.size() + i], kCanary);
					}
				}
		}
}

// A band reads only the rows the interface names: the others are null
// here, so reading one faults. Bands of every allowed height give the
// frame of one call, edges included.
TEST(DemosaicRows, BandsReadOnlyTheirRowsAndMatchTheWholeFrame)
{
	const int32_t width = 38, height = 14;
	std::mt19937 random(7);
	std::vector<uint16_t> bayer(static_cast<size_t>(width) * height);
	for (uint16_t& s : bayer)
		s = static_cast<uint16_t>(random() & 0x3ff);
	std::vector<uint8_t> whole(bayer.size() * 4);
	refengine::DemosaicToArgb(bayer.data(), width, height, 10, whole.data());

	for (int32_t band : { 2, 4, 6, 8, 14 })
		for (int32_t y0 = 0; y0 < height; y0 += band) {
			const int32_t y1 = std::min(height, y0 + band);
			std::vector<const uint16_t*> rows(height, nullptr);
			for (int32_t y = std::max(0, y0 - 1); y <= std::min(height - 1, y1); y++)
				rows[y] = bayer.data() + static_cast<size_t>(y) * width;
			const size_t stride = width * 4 + 12; // rows apart by more than their bytes
			std::vector<uint8_t> out(stride * (y1 - y0), kCanary);
			refengine::DemosaicRows(rows.data(), width, height, 10, y0, y1, out.data(),
						stride);
			for (int32_t y = y0; y < y1; y++) {
				ASSERT_EQ(std::memcmp(out.data() + (y - y0) * stride,
						      whole.data() + static_cast<size_t>(y) * width * 4,
						      width * 4),
					  0)
					<< "band " << band << " row " << y;
				for (size_t i = width * 4; i < stride; i++)
					ASSERT_EQ(out[(y - y0) * stride + i], kCanary);
			}
		}
}

} // namespace

namespace {

using refengine::kernels::WhiteGains;

struct Scene {
	const char* name;
	// BGRA words of a pixel at x, y of a 640 x 480 frame.
	void (*pixel)(int32_t x, int32_t y, std::mt19937& random, uint8_t* bgra);
};

uint8_t Clamp(int v)
{
	return static_cast<uint8_t>(std::min(255, std::max(0, v)));
}

void Noisy(int b, int g, int r, std::mt19937& random, uint8_t* bgra)
{
	std::normal_distribution<double> noise(0.0, 4.0);
	bgra[0] = Clamp(b + static_cast<int>(noise(random)));
	bgra[1] = Clamp(g + static_cast<int>(noise(random)));
	bgra[2] = Clamp(r + static_cast<int>(noise(random)));
	bgra[3] = 255;
}

const Scene kScenes[] = {
	// Greys of every brightness under a warm light.
	{ "warm_greys",
	  [](int32_t x, int32_t, std::mt19937& random, uint8_t* bgra) {
		  const int g = 20 + x * 220 / 640;
		  Noisy(g * 3 / 4, g, std::min(255, g * 5 / 4), random, bgra);
	  } },
	// Large saturated patches pull the grey world far from the greys' own
	// balance, so the gains move a long way between refinements.
	{ "colours_outweigh_greys",
	  [](int32_t x, int32_t y, std::mt19937& random, uint8_t* bgra) {
		  if (y < 80)
			  Noisy(90, 120, 140, random, bgra); // the greys, slightly warm
		  else if (x < 320)
			  Noisy(20, 60, 230, random, bgra); // red
		  else
			  Noisy(40, 200, 60, random, bgra); // green
	  } },
	// Every code at random: a table without a region of its own.
	{ "noise",
	  [](int32_t, int32_t, std::mt19937& random, uint8_t* bgra) {
		  for (int c = 0; c < 3; c++)
			  bgra[c] = static_cast<uint8_t>(random());
		  bgra[3] = 255;
	  } },
	// Too dark to use: the gains stay 1.
	{ "dark", [](int32_t, int32_t, std::mt19937& random,
		     uint8_t* bgra) { Noisy(5, 8, 6, random, bgra); } },
	// Clipped everywhere but one column.
	{ "clipped",
	  [](int32_t x, int32_t, std::mt19937& random, uint8_t* bgra) {
		  if (x == 3)
			  Noisy(100, 100, 60, random, bgra);
		  else
			  Noisy(255, 255, 255, random, bgra);
	  } },
};

// The fused estimate takes the reference's pixels at every refinement;
// only the order of its sums differs, so the gains agree to rounding and
// the balanced pixels are the same bytes.
TEST(WhiteBalanceKernels, FusedEstimateMatchesTheTenPassReference)
{
	const int32_t width = 640, height = 480;
	for (const Scene& scene : kScenes) {
		SCOPED_TRACE(scene.name);
		std::mt19937 random(99);
		std::vector<uint8_t> argb(static_cast<size_t>(width) * height * 4);
		for (int32_t y = 0; y < height; y++)
			for (int32_t x = 0; x < width; x++)
				scene.pixel(x, y, random,
					    &argb[(static_cast<size_t>(y) * width + x) * 4]);
		const size_t pixels = argb.size() / 4;

		const WhiteGains want =
			refengine::kernels::EstimateWhiteGains_Reference(argb.data(), pixels);
		const WhiteGains got = refengine::kernels::EstimateWhiteGains(argb.data(), pixels);
		EXPECT_NEAR(got.red, want.red, 1e-12 * want.red);
		EXPECT_NEAR(got.blue, want.blue, 1e-12 * want.blue);

		std::vector<uint8_t> balancedWant = argb, balancedGot = argb;
		refengine::kernels::ApplyWhiteGains(want, balancedWant.data(), pixels);
		refengine::kernels::ApplyWhiteGains(got, balancedGot.data(), pixels);
		EXPECT_EQ(balancedGot, balancedWant);
	}
}

// The gains as defined, word by word: red and blue scaled in linear light
// and clamped, green and alpha kept, over every code of each channel and
// a pixel count that is no multiple of a vector.
TEST(WhiteBalanceKernels, GainsScaleRedAndBlueInLinearLightAndKeepGreenAndAlpha)
{
	const WhiteGains gains{ 1.7, 0.6 };
	const size_t pixels = 256 * 3 + 5;
	std::vector<uint8_t> argb(pixels * 4);
	std::mt19937 random(7);
	for (size_t i = 0; i < argb.size(); i++)
		argb[i] = static_cast<uint8_t>(i < 256 * 4 ? i / 4 : random());
	std::vector<uint8_t> balanced = argb;
	refengine::kernels::ApplyWhiteGains(gains, balanced.data(), pixels);
	auto scaled = [](uint8_t code, double gain) {
		return refengine::LinearToSrgb8(
			std::min(1.0, refengine::SrgbToLinear(code / 255.0) * gain));
	};
	for (size_t i = 0; i < pixels; i++) {
		const uint8_t* in = &argb[4 * i];
		const uint8_t* out = &balanced[4 * i];
		ASSERT_EQ(out[0], scaled(in[0], gains.blue)) << i;
		ASSERT_EQ(out[1], in[1]) << i;
		ASSERT_EQ(out[2], scaled(in[2], gains.red)) << i;
		ASSERT_EQ(out[3], in[3]) << i;
	}
}

} // namespace
