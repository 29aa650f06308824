// Bayer to YUV: a flat colour stays that colour through demosaic, gamma
// and the conversion to 4:2:0, at every output size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "RefTestSupport.h"
#include "refengine/ReferenceEngine.h"

namespace {

using reftest::EngineSession;
using reftest::Entry;
using reftest::GuardedBuffer;

// The sRGB curve and full-range BT.601, written from their definitions.
double Encode(double linear)
{
	// The result is rounded to a whole 8-bit code here, before ExpectedYuv weighs the channels:
	// 700 of 1023 gives 215.66, so 216.
	double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
	return std::round(v * 255.0);
}

struct Yuv {
	double y, u, v;
};

Yuv ExpectedYuv(int r, int g, int b, int bits)
{
	// Full scale as a double, so r / max is no integer division: 1023 for 10 bits, 4095 for 12.
	double max = (1 << bits) - 1;
	double R = Encode(r / max), G = Encode(g / max), B = Encode(b / max);
	// Both chroma rows have weights that sum to zero, so a gray gives U and V 128. Orange (700,
	// 260, 40 in 10 bits) encodes to R 216, G 138, B 56, which makes Y about 152, U 74 and V 174.
	return { 0.299 * R + 0.587 * G + 0.114 * B, 128 - 0.168736 * R - 0.331264 * G + 0.5 * B,
		 128 + 0.5 * R - 0.418688 * G - 0.081312 * B };
}

// An RGGB frame of one colour.
std::vector<uint16_t> FlatBayer(int32_t width, int32_t height, int r, int g, int b)
{
	std::vector<uint16_t> samples(static_cast<size_t>(width) * height);
	for (int32_t y = 0; y < height; y++)
		for (int32_t x = 0; x < width; x++) {
			// The parity of the position picks the colour: R at (0, 0), G at (1, 0) and (0, 1), B
			// at (1, 1).
			bool evenRow = y % 2 == 0, evenCol = x % 2 == 0;
			samples[y * width + x] = static_cast<uint16_t>(
				evenRow && evenCol ? r : (!evenRow && !evenCol ? b : g));
		}
	return samples;
}

struct FlatCase {
	const char* name;
	int32_t format;
	// Goes into givenRawBppType. The violet case sets 14 under the same kFormatRaw32 that 10-bit
	// cases use with 0.
	int32_t bpp;
	// Depth of the sample values, which sets the white level in ExpectedYuv. It can be less than
	// the stored width: the kFormatRaw37 case has 10 here in 16-bit storage.
	int bits;
	int r, g, b;
};

const FlatCase kFlatCases[] = {
	{ "white_raw10", kFormatRaw32, 0, 10, 1023, 1023, 1023 },
	{ "black_raw10", kFormatRaw32, 0, 10, 0, 0, 0 },
	{ "orange_raw10", kFormatRaw32, 0, 10, 700, 260, 40 },
	{ "teal_raw10", kFormatRaw32, 0, 10, 30, 500, 420 },
	{ "mid_gray_raw12", kFormatRaw38, 0, 12, 900, 900, 900 },
	{ "violet_raw14", kFormatRaw32, 14, 14, 9000, 1200, 12000 },
	{ "olive_raw16_37", kFormatRaw37, 0, 10, 400, 420, 60 },
};

size_t PackedRowBytes(int bits, int32_t width, int32_t format)
{
	// Tested before the depth, because the kFormatRaw37 case has bits 10 yet takes two bytes a
	// sample.
	if (format == kFormatRaw37)
		return width * 2;
	// Packed groups are 4 samples in 5 bytes, 2 in 3 and 4 in 7, so a width of 24 gives 30, 36 and
	// 42 bytes. The division comes first, so the width must be a whole number of groups.
	return bits == 10   ? width / 4 * 5
	       : bits == 12 ? width / 2 * 3
	       : bits == 14 ? width / 4 * 7
			    : width * 2;
}

// Expects tight planes with even sizes. A failed ASSERT leaves this helper at the first wrong
// sample, and the calling test carries on.
void ExpectFlatNv(const GuardedBuffer& buffer, int32_t width, int32_t height, bool nv21, const Yuv& want)
{
	const uint8_t* y = buffer.data();
	const uint8_t* uv = buffer.data() + width * height;
	for (int32_t i = 0; i < width * height; i++)
		ASSERT_NEAR(y[i], want.y, 2.0) << "luma " << i;
	// One U and V pair covers 2 x 2 pixels: 24 x 16 has 96 pairs.
	for (int32_t i = 0; i < width * height / 4; i++) {
		ASSERT_NEAR(uv[2 * i + (nv21 ? 1 : 0)], want.u, 2.0) << "U " << i;
		ASSERT_NEAR(uv[2 * i + (nv21 ? 0 : 1)], want.v, 2.0) << "V " << i;
	}
}

class FlatColourTest : public ::testing::TestWithParam<FlatCase>
{
};

TEST_P(FlatColourTest, BayerToYuvKeepsTheColour)
{
	const FlatCase& c = GetParam();
	// A multiple of 4 and an even height, so whole packing groups and whole chroma pairs fit.
	const int32_t width = 24, height = 16;
	std::vector<uint8_t> packed = reftest::PackBayer(
		FlatBayer(width, height, c.r, c.g, c.b), width, height,
		c.format == kFormatRaw37 ? 16 : c.bits, PackedRowBytes(c.bits, width, c.format));
	GuardedBuffer src(packed.size());
	std::memcpy(src.data(), packed.data(), packed.size());
	GuardedBuffer nv12(width * height * 3 / 2);
	GuardedBuffer nv21(width * height * 3 / 2);

	EngineSession session(kSessionBayerToYuv);
	Raw2yuvPrivate block{};
	block.givenRawBppType = c.bpp;
	// The same source and session serve both chroma orders, so the two outputs must differ just in
	// the order of U and V.
	for (const GuardedBuffer* out : { &nv12, &nv21 }) {
		PostprocProcessParams params;
		params.inputBuffers.push_back(Entry(c.format, width, height, src));
		params.outputBuffers.push_back(
			Entry(out == &nv12 ? kFormatYuv54 : kFormatYuv265, width, height, *out));
		params.privateData = &block;
		ASSERT_EQ(PostprocResultStatus(CameraPostProc_Process(session.handle(), &params)), 0u);
	}
	const Yuv want = ExpectedYuv(c.r, c.g, c.b, c.bits);
	ExpectFlatNv(nv12, width, height, false, want);
	ExpectFlatNv(nv21, width, height, true, want);
}

INSTANTIATE_TEST_SUITE_P(Colours, FlatColourTest, ::testing::ValuesIn(kFlatCases),
			 [](const ::testing::TestParamInfo<FlatCase>& info) {
				 return info.param.name;
			 });

// Offline IFE: one RAW10 input, every output in its own size.
TEST(OfflineIfeTest, EveryOutputInItsOwnSize)
{
	const int32_t width = 32, height = 16;
	std::vector<uint8_t> packed = reftest::PackBayer(FlatBayer(width, height, 500, 400, 300),
							 width, height, 10, width / 4 * 5);
	GuardedBuffer src(packed.size());
	std::memcpy(src.data(), packed.data(), packed.size());
	GuardedBuffer full(width * height * 3 / 2);
	GuardedBuffer half(16 * 8 * 3 / 2);
	// 10 x 6 takes 90 bytes. The scale from 32 x 16 is 3.2 across and 2.67 down, neither whole nor
	// equal.
	GuardedBuffer odd(10 * 6 * 3 / 2);

	EngineSession session(kSessionOfflineIfe, kFormatRaw32, kFormatYuv54);
	PostprocProcessParams params;
	params.inputBuffers.push_back(Entry(kFormatRaw32, width, height, src));
	params.outputBuffers.push_back(Entry(kFormatYuv54, width, height, full));
	params.outputBuffers.push_back(Entry(kFormatYuv54, 16, 8, half));
	params.outputBuffers.push_back(Entry(kFormatYuv54, 10, 6, odd));
	ASSERT_EQ(PostprocResultStatus(CameraPostProc_Process(session.handle(), &params)), 0u);

	// Scaling a flat colour leaves it unchanged, so one expected value serves the three sizes.
	const Yuv want = ExpectedYuv(500, 400, 300, 10);
	ExpectFlatNv(full, width, height, false, want);
	ExpectFlatNv(half, 16, 8, false, want);
	ExpectFlatNv(odd, 10, 6, false, want);
}

TEST(OfflineIfeTest, ABadOutputLeavesEveryOutputUntouched)
{
	const int32_t width = 8, height = 4;
	GuardedBuffer src(width / 4 * 5 * height);
	GuardedBuffer good(width * height * 3 / 2, 0, 0, 0x11);
	GuardedBuffer small(width * height, 0, 0, 0x22); // no room for chroma

	EngineSession session(kSessionOfflineIfe);
	PostprocProcessParams params;
	params.inputBuffers.push_back(Entry(kFormatRaw32, width, height, src));
	params.outputBuffers.push_back(Entry(kFormatYuv54, width, height, good));
	// The bad output comes second: an engine that wrote outputs while still checking them would
	// already have changed the first one.
	params.outputBuffers.push_back(Entry(kFormatYuv54, width, height, small));
	EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(session.handle(), &params)),
		  refengine::kStatusBadBuffer);
	for (size_t i = 0; i < good.size(); i++)
		ASSERT_EQ(good.data()[i], 0x11);
	for (size_t i = 0; i < small.size(); i++)
		ASSERT_EQ(small.data()[i], 0x22);
}

TEST(BayerToYuvTest, OddFrameSizesAreRefused)
{
	// Both buffers have room (5 x 4 samples of two bytes are 40 bytes, the 4 x 4 output needs 24),
	// so the odd width is what the status reports.
	GuardedBuffer src(5 * 4 * 2);
	GuardedBuffer dst(64);
	EngineSession session(kSessionBayerToYuv);
	PostprocProcessParams params;
	params.inputBuffers.push_back(Entry(kFormatRaw37, 5, 4, src));
	params.outputBuffers.push_back(Entry(kFormatYuv54, 4, 4, dst));
	EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(session.handle(), &params)),
		  refengine::kStatusUnsupported);
}

} // namespace
