// YUV to YUV (IPE reprocess, IPE streaming, ML AWB): scaling, NV12/NV21
// conversion, registered strides, and the white balance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "RefTestSupport.h"
#include "refengine/ReferenceEngine.h"

namespace {

using reftest::EngineSession;
using reftest::Entry;
using reftest::GuardedBuffer;

// Fills an NV12 or NV21 image: luma a horizontal ramp, chroma flat.
void FillNv(uint8_t* data, int32_t width, int32_t height, size_t stride, size_t scanline, bool nv21,
	    uint8_t u, uint8_t v)
{
	// The ramp stays within a byte for the widths used here: column 63 holds 16 + 189 = 205. From
	// column 80 it would wrap.
	for (int32_t y = 0; y < height; y++)
		for (int32_t x = 0; x < width; x++)
			data[y * stride + x] = static_cast<uint8_t>(16 + 3 * x);
	// Chroma starts after scanline rows, not height rows, so rows of luma padding are skipped.
	// With stride 32 and scanline 12 it begins at byte 384 even though the picture is 10 rows
	// high.
	uint8_t* uv = data + stride * scanline;
	for (int32_t y = 0; y < height / 2; y++)
		for (int32_t x = 0; x < width / 2; x++) {
			uv[y * stride + 2 * x] = nv21 ? v : u;
			uv[y * stride + 2 * x + 1] = nv21 ? u : v;
		}
}

// Opens a session for this one request and closes it on return, so callers are left with the
// status and whatever was written to the output. No callback is set; callers read the output
// straight away.
PostprocResult RunOne(int32_t sessionType, const PostprocBuffer& in, const PostprocBuffer& out)
{
	EngineSession session(sessionType);
	PostprocProcessParams params;
	params.inputBuffers.push_back(in);
	params.outputBuffers.push_back(out);
	params.requestValid = 1;
	params.pCameraMetadata = reftest::Metadata();
	return CameraPostProc_Process(session.handle(), &params);
}

// A copy at the same size is exact, whatever strides and scanlines the two
// buffers were registered with; the padding stays as it was.
TEST(YuvToYuvTest, SameSizeCopyHonoursRegisteredStrides)
{
	const int32_t width = 20, height = 10;
	const size_t srcStride = 32, srcScanline = 12;
	// The size is 32 x 12 = 384 bytes of luma plus 5 chroma rows of 32, 544 in all.
	GuardedBuffer src(srcStride * srcScanline + srcStride * height / 2, srcStride, srcScanline);
	FillNv(src.data(), width, height, srcStride, srcScanline, false, 90, 170);
	const size_t dstStride = 24;
	// A scanline of 0 leaves the height unpadded, so the output's chroma begins at 24 x 10 = 240.
	GuardedBuffer dst(dstStride * height * 3 / 2, dstStride, 0, 0x77);

	for (int32_t type : { kSessionIpeReprocess, kSessionIpeStreaming, kSessionIpeStreamingMode }) {
		// Refilling for each type keeps the previous type's correct output from hiding a session
		// that writes nothing.
		std::memset(dst.data(), 0x77, dst.size());
		ASSERT_EQ(PostprocResultStatus(RunOne(type, Entry(kFormatYuv54, width, height, src),
						      Entry(kFormatYuv54, width, height, dst))),
			  0u)
			<< type;
		for (int32_t y = 0; y < height; y++) {
			// Only the 20 picture bytes are compared, as the strides differ and source padding is
			// not meant to travel with the row.
			EXPECT_EQ(std::memcmp(dst.data() + y * dstStride,
					      src.data() + y * srcStride, width),
				  0);
			for (size_t pad = width; pad < dstStride; pad++)
				ASSERT_EQ(dst.data()[y * dstStride + pad], 0x77);
		}
		// Five chroma rows of ten pairs are compared, starting at byte 240 in the output and 384
		// in the source.
		for (int32_t y = 0; y < height / 2; y++)
			EXPECT_EQ(std::memcmp(dst.data() + dstStride * height + y * dstStride,
					      src.data() + srcStride * srcScanline + y * srcStride,
					      width),
				  0);
	}
}

struct ConvertCase {
	const char* name;
	int32_t sessionType;
	int32_t inFormat, outFormat;
	// States the chroma order the test expects for each format, so the expectation does not come
	// from the engine.
	bool inVFirst, outVFirst;
};

// The 35 to 34 row has V first on both sides and so checks scaling without a swap; the other rows
// must exchange U and V.
const ConvertCase kConvertCases[] = {
	{ "reprocess_nv12_to_nv21", kSessionIpeReprocess, kFormatYuv54, kFormatYuv265, false, true },
	{ "reprocess_nv21_to_nv12", kSessionIpeReprocess, kFormatYuv265, kFormatYuv54, true, false },
	{ "streaming_35_to_34", kSessionIpeStreaming, kFormatStreamingIn35, kFormatStreamingOut34,
	  true, true },
	{ "streaming_54_to_34", kSessionIpeStreamingMode, kFormatYuv54, kFormatStreamingOut34,
	  false, true },
};

class YuvConvertTest : public ::testing::TestWithParam<ConvertCase>
{
};

// Half size: the luma is the 2 x 2 average of the ramp, the chroma keeps
// its values in the output's order.
TEST_P(YuvConvertTest, ScalesAndReordersChroma)
{
	const ConvertCase& c = GetParam();
	const int32_t width = 64, height = 48;
	GuardedBuffer src(width * height * 3 / 2);
	// U and V get clearly different values, 60 and 190, so a missed or doubled swap cannot go
	// unnoticed.
	FillNv(src.data(), width, height, width, height, c.inVFirst, 60, 190);
	GuardedBuffer dst(32 * 24 * 3 / 2);

	ASSERT_EQ(PostprocResultStatus(RunOne(c.sessionType, Entry(c.inFormat, width, height, src),
					      Entry(c.outFormat, 32, 24, dst))),
		  0u);
	// Output column x averages source columns 2x and 2x + 1, which hold 16 + 6x and 19 + 6x, hence
	// 17.5 + 6x. Rows are identical, so vertical averaging changes nothing, and the tolerance
	// admits rounding either way.
	for (int32_t y = 0; y < 24; y++)
		for (int32_t x = 0; x < 32; x++)
			ASSERT_NEAR(dst.data()[y * 32 + x], 16 + 6 * x + 1.5, 1) << x << "," << y;
	const uint8_t* uv = dst.data() + 32 * 24;
	// Flat chroma stays the same under averaging, so these 192 pairs can be compared exactly.
	for (int32_t i = 0; i < 16 * 12; i++) {
		ASSERT_EQ(uv[2 * i], c.outVFirst ? 190 : 60) << i;
		ASSERT_EQ(uv[2 * i + 1], c.outVFirst ? 60 : 190) << i;
	}
}

INSTANTIATE_TEST_SUITE_P(Sessions, YuvConvertTest, ::testing::ValuesIn(kConvertCases),
			 [](const ::testing::TestParamInfo<ConvertCase>& info) {
				 return info.param.name;
			 });

TEST(YuvToYuvTest, Y8InputGetsNeutralChroma)
{
	// The source has just 128 luma bytes, each with its own value, so a shifted or reordered copy
	// would show.
	GuardedBuffer src(16 * 8);
	for (size_t i = 0; i < src.size(); i++)
		src.data()[i] = static_cast<uint8_t>(i);
	GuardedBuffer dst(16 * 8 * 3 / 2);
	ASSERT_EQ(PostprocResultStatus(RunOne(kSessionIpeReprocess, Entry(kFormatY8, 16, 8, src),
					      Entry(kFormatYuv54, 16, 8, dst))),
		  0u);
	EXPECT_EQ(std::memcmp(dst.data(), src.data(), 16 * 8), 0);
	// The 64 bytes after the luma must be 128, the value that means no colour in both U and V.
	for (size_t i = 16 * 8; i < dst.size(); i++)
		ASSERT_EQ(dst.data()[i], 128);
}

TEST(YuvToYuvTest, AnOutputTooSmallForItsSizeIsRefusedUntouched)
{
	GuardedBuffer src(16 * 8 * 3 / 2);
	// A 16 x 8 output needs 128 + 64 = 192 bytes; this one has 191, so even a single missing byte
	// must be refused.
	GuardedBuffer dst(16 * 8 * 3 / 2 - 1, 0, 0, 0x42);
	EXPECT_EQ(PostprocResultStatus(RunOne(kSessionIpeReprocess, Entry(kFormatYuv54, 16, 8, src),
					      Entry(kFormatYuv54, 16, 8, dst))),
		  refengine::kStatusBadBuffer);
	// The total size would suffice here; only the stride of 12 is wrong, because rows of 16 pixels
	// would overlap.
	GuardedBuffer narrow(16 * 8 * 3 / 2, 12, 0, 0x42); // stride below the width
	EXPECT_EQ(PostprocResultStatus(RunOne(kSessionIpeReprocess, Entry(kFormatYuv54, 16, 8, src),
					      Entry(kFormatYuv54, 16, 8, narrow))),
		  refengine::kStatusBadBuffer);
	for (const GuardedBuffer* b : { &dst, &narrow })
		for (size_t i = 0; i < b->size(); i++)
			ASSERT_EQ(b->data()[i], 0x42);
}

// ML AWB: a frame with a warm cast comes out neutral, its brightness kept
// near the green channel's; IPE reprocess of the same frame keeps the cast.
TEST(MlAwbTest, GrayWorldRemovesAColourCast)
{
	// RGB (200, 140, 90) in full-range BT.601.
	const double r = 200, g = 140, b = 90;
	// Adding 0.5 before truncation rounds to nearest. The colour becomes Y 152, U 93 and V 162,
	// well away from the neutral 128.
	const uint8_t y = static_cast<uint8_t>(0.299 * r + 0.587 * g + 0.114 * b + 0.5);
	const uint8_t u = static_cast<uint8_t>(128 - 0.168736 * r - 0.331264 * g + 0.5 * b + 0.5);
	const uint8_t v = static_cast<uint8_t>(128 + 0.5 * r - 0.418688 * g - 0.081312 * b + 0.5);
	const int32_t width = 32, height = 16;
	GuardedBuffer src(width * height * 3 / 2);
	std::memset(src.data(), y, width * height);
	for (int32_t i = 0; i < width * height / 4; i++) {
		src.data()[width * height + 2 * i] = u;
		src.data()[width * height + 2 * i + 1] = v;
	}
	GuardedBuffer balanced(width * height * 3 / 2);
	GuardedBuffer plain(width * height * 3 / 2);
	ASSERT_EQ(PostprocResultStatus(RunOne(kSessionMlAwb, Entry(kFormatYuv54, width, height, src),
					      Entry(kFormatYuv54, width, height, balanced))),
		  0u);
	ASSERT_EQ(PostprocResultStatus(RunOne(kSessionIpeReprocess,
					      Entry(kFormatYuv54, width, height, src),
					      Entry(kFormatYuv54, width, height, plain))),
		  0u);
	// A neutral pixel's luma equals its green level, so the balanced frame should sit near 140 and
	// not at the original 152.
	for (int32_t i = 0; i < width * height; i++)
		ASSERT_NEAR(balanced.data()[i], g, 3) << i;
	for (int32_t i = 0; i < width * height / 2; i++) {
		ASSERT_NEAR(balanced.data()[width * height + i], 128, 3) << i;
		// Chroma bytes alternate, U at even and V at odd indexes. The plain output must still
		// carry the cast, which shows that the correction belongs to the ML AWB session.
		ASSERT_NEAR(plain.data()[width * height + i], i % 2 ? v : u, 1) << i;
	}
}

// ML AWB where the grey world of the whole frame is not grey: bands of
// colour beside a grey band, all under the same warm lamp. The grey band
// must come out neutral at its own green level, and a colour band must
// keep its colour.
TEST(MlAwbTest, TheGreysSetTheBalanceNotTheColours)
{
	// Colours are held in linear light, where a lamp acts as a plain factor per channel.
	struct Linear {
		double r, g, b;
	};
	const Linear lamp = { 1.0, 0.86, 0.62 };
	const Linear grey = { 0.3, 0.3, 0.3 };
	const Linear orange = { 0.5, 0.3, 0.15 };
	const Linear teal = { 0.05, 0.25, 0.2 };
	struct Case {
		const char* name;
		Linear bands[4];
		// Index of a grey band to measure; it must name a band that really is grey in the row.
		int greyBand;
	};
	// In the first row the channel means before the lamp are 0.4, 0.3 and 0.225. Equalising them
	// would cut red and raise blue, turning the grey band bluish, so a plain grey-world balance
	// fails here.
	const Case cases[] = {
		{ "half orange", { orange, orange, grey, grey }, 2 },
		{ "orange and teal", { orange, teal, grey, grey }, 2 },
		{ "mostly grey", { grey, grey, orange, grey }, 0 },
	};
	// The sRGB transfer curve, scaled to 0 to 255 and left unrounded. The short linear segment
	// handles values near black.
	auto encode = [](double linear) {
		double e = linear <= 0.0031308 ? 12.92 * linear
					       : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
		return 255.0 * e;
	};
	const int32_t width = 64, height = 32, band = width / 4;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		GuardedBuffer src(width * height * 3 / 2);
		for (int32_t x = 0; x < width; x++) {
			const Linear& l = c.bands[x / band];
			// The lamp is applied before encoding; the curve is not linear, so multiplying encoded
			// values would give a different cast.
			double r = encode(l.r * lamp.r), g = encode(l.g * lamp.g),
			       b = encode(l.b * lamp.b);
			for (int32_t y = 0; y < height; y++)
				src.data()[y * width + x] = static_cast<uint8_t>(
					std::lround(0.299 * r + 0.587 * g + 0.114 * b));
			// One chroma pair serves two columns, so it is written at even x only. Bands are 16
			// columns wide, so both columns of a pair have the same colour.
			if (x % 2)
				continue;
			for (int32_t y = 0; y < height / 2; y++) {
				// For even x the byte offset of the pair equals x: each pair takes two bytes and
				// covers two columns.
				uint8_t* uv = src.data() + width * height + y * width + x;
				uv[0] = static_cast<uint8_t>(
					std::lround(128 - 0.168736 * r - 0.331264 * g + 0.5 * b));
				uv[1] = static_cast<uint8_t>(
					std::lround(128 + 0.5 * r - 0.418688 * g - 0.081312 * b));
			}
		}
		GuardedBuffer out(width * height * 3 / 2);
		ASSERT_EQ(PostprocResultStatus(RunOne(kSessionMlAwb,
						      Entry(kFormatYuv54, width, height, src),
						      Entry(kFormatYuv54, width, height, out))),
			  0u);
		const uint8_t* chroma = out.data() + width * height;
		// The middle of the band, column 40 for band 2, lies 8 columns from either edge. It is
		// even, so it indexes U directly and V one byte later.
		const int32_t greyX = c.greyBand * band + band / 2;
		// Grey under the lamp has green 0.3 x 0.86 = 0.258, which encodes to about 139.
		EXPECT_NEAR(out.data()[greyX], encode(grey.g * lamp.g), 2) << "green level kept";
		EXPECT_NEAR(chroma[greyX], 128, 2) << "U of the grey band";
		EXPECT_NEAR(chroma[greyX + 1], 128, 2) << "V of the grey band";
		// Picks a band that is orange in every row: band 2 when the measured grey is band 0,
		// otherwise band 0.
		const int32_t orangeX = (c.greyBand == 0 ? 2 : 0) * band + band / 2;
		// V above 128 means an excess of red; requiring more than 140 catches a balance that
		// washes the orange out along with the cast.
		EXPECT_GT(chroma[orangeX + 1], 140) << "V of an orange band";
	}
}

} // namespace
