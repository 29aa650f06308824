// JPEG encode and RAW to JPEG: real JPEG streams that decode to the asked
// size and look like their source; a stream that does not fit is refused
// without a byte written.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "RefTestSupport.h"
#include "refengine/ReferenceEngine.h"
#include "resourcepool/CameraBlob.h"

namespace {

using reftest::EngineSession;
using reftest::Entry;
using reftest::GuardedBuffer;

// Outputs are prefilled with this value, so a byte that no longer holds it was written by the
// engine. A stray write of exactly this value would go unseen.
constexpr uint8_t kFill = 0x5c;

// A scene with smooth gradients, a colour ramp and some fine detail.
struct Scene {
	int32_t width, height;
	// The planes have no row padding. Each chroma plane holds width / 2 by height / 2 samples, so
	// a scene needs even sizes.
	std::vector<uint8_t> y, u, v; // planar, chroma at half size
};

Scene MakeScene(int32_t width, int32_t height)
{
	Scene s{ width, height, {}, {}, {} };
	s.y.resize(width * height);
	s.u.resize(width * height / 4);
	s.v.resize(width * height / 4);
	for (int32_t y = 0; y < height; y++)
		for (int32_t x = 0; x < width; x++) {
			// The ramp and the checker together stay within a byte: at width 320 the last column
			// gives 30 + 189 = 219, and the checker lifts that to 239 at most.
			int value = 30 + 190 * x / width;
			if ((x / 8 + y / 8) % 2 == 0 && y > height / 2)
				value += 20; // a checker over half the frame
			s.y[y * width + x] = static_cast<uint8_t>(value);
		}
	for (int32_t y = 0; y < height / 2; y++)
		for (int32_t x = 0; x < width / 2; x++) {
			// U changes only from row to row and V only from column to column, so swapped or
			// transposed chroma planes cannot pass for each other. For 320 x 240, U runs from 60
			// to 179 and V from 200 down to 81.
			s.u[y * width / 2 + x] = static_cast<uint8_t>(60 + 120 * y / (height / 2));
			s.v[y * width / 2 + x] = static_cast<uint8_t>(200 - 120 * x / (width / 2));
		}
	return s;
}

// Writes the scene without padding at the start of `out`, which needs width * height bytes for Y8
// and half as many again for the other formats. Of those, 54 is stored U first and the rest V
// first.
void StoreScene(const Scene& s, int32_t format, uint8_t* out)
{
	std::memcpy(out, s.y.data(), s.y.size());
	if (format == kFormatY8)
		return;
	uint8_t* uv = out + s.y.size();
	bool vFirst = format != kFormatYuv54;
	for (size_t i = 0; i < s.u.size(); i++) {
		uv[2 * i] = vFirst ? s.v[i] : s.u[i];
		uv[2 * i + 1] = vFirst ? s.u[i] : s.v[i];
	}
}

struct Decoded {
	int width = 0, height = 0, subsampling = -1, yStride = 0;
	std::vector<uint8_t> y, u, v;
};

// Decodes a stream to its own planes without colour conversion, so tests compare the coded samples
// directly. If the planes cannot be decoded, the size is set to 0 x 0 and the callers' size checks
// fail.
Decoded Decode(const uint8_t* jpeg, size_t size)
{
	Decoded d;
	tjhandle handle = tjInitDecompress();
	int colorspace = 0;
	if (tjDecompressHeader3(handle, jpeg, size, &d.width, &d.height, &d.subsampling,
				&colorspace) != 0) {
		tjDestroy(handle);
		return d;
	}
	bool gray = d.subsampling == TJSAMP_GRAY;
	// The decoder writes its planes at the sizes it pads them to (an even
	// luma size for 4:2:0); for even sizes that is the image's own.
	d.yStride = tjPlaneWidth(0, d.width, d.subsampling);
	// For a 5 x 3 image at 4:2:0 the luma plane is 6 x 4 and each chroma plane 3 x 2. Readers must
	// therefore step luma rows by yStride, not by width.
	d.y.resize(static_cast<size_t>(d.yStride) * tjPlaneHeight(0, d.height, d.subsampling));
	// A grey stream has no component 1, and TurboJPEG answers -1 for its plane sizes. Hence the
	// test of `gray` before the chroma planes are sized: -1 * -1 would pass as one byte.
	int cw = tjPlaneWidth(1, d.width, d.subsampling),
	    ch = tjPlaneHeight(1, d.height, d.subsampling);
	if (!gray) {
		d.u.resize(cw * ch);
		d.v.resize(cw * ch);
	}
	unsigned char* planes[3] = { d.y.data(), gray ? nullptr : d.u.data(),
				     gray ? nullptr : d.v.data() };
	int strides[3] = { d.yStride, cw, cw };
	// Passing the size from the header asks for no scaling, which keeps the planes at the sizes
	// computed above.
	if (tjDecompressToYUVPlanes(handle, jpeg, size, planes, d.width, strides, d.height, 0) != 0)
		d.width = d.height = 0;
	tjDestroy(handle);
	return d;
}

// The stream occupies the first `bytes` bytes, the buffer's last bytes
// hold the blob trailer naming its size when there is room for it after
// the stream, and nothing else moved.
void ExpectStream(const GuardedBuffer& out, uint32_t bytes)
{
	// A fatal assertion leaves this helper only, and the calling test goes on. The start and end
	// markers take two bytes each, so a stream with anything in it is longer than 4 bytes.
	ASSERT_GT(bytes, 4u);
	ASSERT_LE(bytes, out.size());
	// A JPEG opens with the marker FF D8 and closes with FF D9. Finding the closing marker at
	// bytes - 2 shows that the reported size is the stream's exact length.
	EXPECT_EQ(out.data()[0], 0xff);
	EXPECT_EQ(out.data()[1], 0xd8);
	EXPECT_EQ(out.data()[bytes - 2], 0xff);
	EXPECT_EQ(out.data()[bytes - 1], 0xd9);
	// The subtraction cannot wrap, as bytes <= size was asserted above. With an 8-byte trailer and
	// a stream of 1000 bytes, a buffer of 1007 must keep its last 7 bytes untouched, while one of
	// 1008 ends in the trailer.
	const bool trailer = out.size() - bytes >= sizeof(rp::CameraBlob);
	const size_t untouchedEnd = trailer ? out.size() - sizeof(rp::CameraBlob) : out.size();
	for (size_t i = bytes; i < untouchedEnd; i++)
		ASSERT_EQ(out.data()[i], kFill) << "written past the stream at " << i;
	if (trailer) {
		EXPECT_EQ(reftest::BlobTrailer(out.data(), out.size()), reftest::JpegBlob(bytes));
	}
}

// Runs one encode in a session of its own and returns the packed status and value. The source is
// stored anew on each call, so `src` can serve several calls. A JPEG size of 0 x 0 asks for the
// source's own size.
PostprocResult EncodeScene(const Scene& scene, int32_t format, GuardedBuffer& src,
			   GuardedBuffer& dst, int32_t jpegWidth = 0, int32_t jpegHeight = 0)
{
	StoreScene(scene, format, src.data());
	EngineSession session(kSessionJpegEncode, format, kFormatJpeg33);
	uint8_t privateByte = 0;
	PostprocProcessParams params;
	params.inputBuffers.push_back(Entry(format, scene.width, scene.height, src));
	// For a JPEG output, the entry's width is the buffer's capacity in bytes and its height is 1.
	// The picture size asked for travels in jpegWidth and jpegHeight instead.
	params.outputBuffers.push_back(Entry(kFormatJpeg33, static_cast<int32_t>(dst.size()), 1, dst));
	params.privateData = &privateByte;
	params.requestValid = 1;
	params.jpegWidth = jpegWidth;
	params.jpegHeight = jpegHeight;
	return CameraPostProc_Process(session.handle(), &params);
}

struct EncodeCase {
	const char* name;
	int32_t format;
};

const EncodeCase kEncodeCases[] = {
	{ "nv21_265", kFormatYuv265 },
	{ "nv12_54", kFormatYuv54 },
	{ "y8", kFormatY8 },
};

class JpegEncodeTest : public ::testing::TestWithParam<EncodeCase>
{
};

TEST_P(JpegEncodeTest, DecodesToTheSourceAtFullSize)
{
	const int32_t format = GetParam().format;
	const Scene scene = MakeScene(320, 240);
	// The source has room for 4:2:0 in each case. For Y8, StoreScene fills only the first two
	// thirds.
	GuardedBuffer src(320 * 240 * 3 / 2);
	// At two bytes per pixel the output is larger than the uncompressed 4:2:0 image, which leaves
	// ample room for the stream and its trailer.
	GuardedBuffer dst(320 * 240 * 2, 0, 0, kFill);

	PostprocResult result = EncodeScene(scene, format, src, dst);
	ASSERT_EQ(PostprocResultStatus(result), 0u);
	const uint32_t bytes = PostprocResultValue(result);
	ExpectStream(dst, bytes);

	Decoded d = Decode(dst.data(), bytes);
	ASSERT_EQ(d.width, 320);
	ASSERT_EQ(d.height, 240);
	// 30 dB allows a root mean square error of about 8 levels (255 / 31.6), enough for JPEG loss
	// but not for a wrong stride or a shifted image.
	EXPECT_GE(reftest::Psnr(d.y.data(), 320, scene.y.data(), 320, 320, 240), 30.0);
	// A grey stream has empty chroma planes, so the test must return before the comparisons below
	// read them.
	if (format == kFormatY8) {
		EXPECT_EQ(d.subsampling, TJSAMP_GRAY);
		return;
	}
	ASSERT_EQ(d.subsampling, TJSAMP_420);
	// These also check the chroma order: U and V differ by tens of levels over much of the scene,
	// so an exchange would fall far below 30 dB.
	EXPECT_GE(reftest::Psnr(d.u.data(), 160, scene.u.data(), 160, 160, 120), 30.0);
	EXPECT_GE(reftest::Psnr(d.v.data(), 160, scene.v.data(), 160, 160, 120), 30.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, JpegEncodeTest, ::testing::ValuesIn(kEncodeCases),
			 [](const ::testing::TestParamInfo<EncodeCase>& info) {
				 return info.param.name;
			 });

TEST(JpegEncodeSizeTest, TheRequestsJpegSizeScalesTheSource)
{
	const Scene scene = MakeScene(320, 240);
	GuardedBuffer src(320 * 240 * 3 / 2);
	GuardedBuffer dst(320 * 240, 0, 0, kFill);
	PostprocResult result = EncodeScene(scene, kFormatYuv265, src, dst, 160, 120);
	ASSERT_EQ(PostprocResultStatus(result), 0u);
	ExpectStream(dst, PostprocResultValue(result));

	Decoded d = Decode(dst.data(), PostprocResultValue(result));
	ASSERT_EQ(d.width, 160);
	ASSERT_EQ(d.height, 120);
	// Against the 2 x 2 average of the source.
	std::vector<uint8_t> half(160 * 120);
	for (int y = 0; y < 120; y++)
		for (int x = 0; x < 160; x++) {
			// For x = 1, y = 1 this points at sample 642, and the average takes samples 642, 643,
			// 962 and 963. The added 2 rounds to nearest.
			const uint8_t* p = &scene.y[2 * y * 320 + 2 * x];
			half[y * 160 + x] =
				static_cast<uint8_t>((p[0] + p[1] + p[320] + p[321] + 2) / 4);
		}
	EXPECT_GE(reftest::Psnr(d.y.data(), 160, half.data(), 160, 160, 120), 30.0);
}

TEST(JpegEncodeSizeTest, AStreamThatDoesNotFitIsRefusedUntouched)
{
	const Scene scene = MakeScene(320, 240);
	GuardedBuffer src(320 * 240 * 3 / 2);
	GuardedBuffer big(320 * 240 * 2, 0, 0, kFill);
	PostprocResult fits = EncodeScene(scene, kFormatYuv265, src, big);
	ASSERT_EQ(PostprocResultStatus(fits), 0u);
	// The sizes below are derived from this length, which works because the same scene encodes to
	// the same number of bytes each time.
	const uint32_t need = PostprocResultValue(fits);

	for (size_t size : { size_t{ need - 1 }, size_t{ need / 2 }, size_t{ 1 } }) {
		GuardedBuffer small(size, 0, 0, kFill); // a write past it faults
		PostprocResult result = EncodeScene(scene, kFormatYuv265, src, small);
		EXPECT_EQ(PostprocResultStatus(result), refengine::kStatusJpegTooLarge) << size;
		// The whole buffer is compared, so a partial stream left behind by a refused request would
		// fail even when it stayed within bounds.
		for (size_t i = 0; i < small.size(); i++)
			ASSERT_EQ(small.data()[i], kFill) << size << " at " << i;
	}
	// The limit is inclusive: a buffer of exactly the stream's length is accepted, though it has
	// no room for a trailer.
	GuardedBuffer exact(need, 0, 0, kFill);
	EXPECT_EQ(PostprocResultStatus(EncodeScene(scene, kFormatYuv265, src, exact)), 0u);
}

TEST(JpegEncodeSizeTest, RefusesWhatIsNoJpegRequest)
{
	// 768 bytes are far more than an 8 x 8 image needs in either input format used here, so the
	// size of the source cannot be what gets a request refused.
	GuardedBuffer src(64 * 3 / 2 * 8);
	GuardedBuffer dst(4096, 0, 0, kFill);
	EngineSession session(kSessionJpegEncode);
	struct Bad {
		int32_t inFormat, outFormat;
		uint32_t status;
	};
	// Each request has one wrong side: a RAW input with a JPEG output, then a YUV input with an
	// output that is no JPEG.
	for (const Bad& bad : { Bad{ kFormatRaw32, kFormatJpeg33, refengine::kStatusUnsupported },
				Bad{ kFormatYuv265, kFormatYuv54, refengine::kStatusUnsupported } }) {
		PostprocProcessParams params;
		params.inputBuffers.push_back(Entry(bad.inFormat, 8, 8, src));
		params.outputBuffers.push_back(Entry(bad.outFormat, 4096, 1, dst));
		EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(session.handle(), &params)),
			  bad.status);
	}
	PostprocProcessParams unregistered;
	unregistered.inputBuffers.push_back(Entry(kFormatYuv265, 8, 8, src));
	unregistered.outputBuffers.push_back(Entry(kFormatJpeg33, 4096, 1, dst));
	// Both formats are valid in this request, so the handle alone decides the status.
	unregistered.outputBuffers[0].phHandle = dst.data(); // an address, not a native handle
	EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(session.handle(), &unregistered)),
		  refengine::kStatusBadBuffer);
	// One check covers all the requests above, since they share `dst` and none may write to it.
	for (size_t i = 0; i < dst.size(); i++)
		ASSERT_EQ(dst.data()[i], kFill);
}

// Odd sizes down to 1 x 1, tight and odd strides: the 4:2:0 encoder reads
// its planes at even sizes, which the engine must supply (ASan shows a read
// past a plane). Each stream decodes to the source's size and pixels.
TEST(JpegEncodeSizeTest, OddSizesRoundTrip)
{
	struct Layout {
		const char* name;
		int32_t format;
	};
	const Layout layouts[] = { { "nv12", kFormatYuv54 },
				   { "nv21", kFormatYuv265 },
				   { "y8", kFormatY8 } };
	for (const Layout& layout : layouts)
		for (int32_t width = 1; width <= 5; width++)
			for (int32_t height = 1; height <= 5; height++) {
				const bool gray = layout.format == kFormatY8;
				// Interleaved chroma needs a whole pair for an odd last column, so width 5 takes 6
				// bytes per row. The second stride is then 7, and a Y8 row of 5 bytes also gets 7.
				const int32_t rowBytes = gray ? width : (width + 1) & ~1;
				// Tight, then odd and wider than the row.
				for (int32_t stride : { rowBytes, (rowBytes + 1) | 1 }) {
					SCOPED_TRACE(testing::Message()
						     << layout.name << " " << width << "x" << height
						     << " stride " << stride);
					// Chroma rounds up: 5 x 3 has 3 x 2 chroma samples, and 1 x 1 still has one.
					const int32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
					// A smooth picture: luma and chroma ramps.
					auto luma = [](int x, int y) { return 60 + 25 * x + 15 * y; };
					// At these sizes the ramps need no clamping: luma peaks at 220, cb at 140, and
					// cr falls to 120 at the lowest. At (0, 0) cb is 90 and cr 170, so even a 1 x
					// 1 image shows swapped chroma beyond the tolerance of 6.
					auto cb = [](int x, int y) { return 90 + 20 * x + 5 * y; };
					auto cr = [](int x, int y) { return 170 - 10 * x - 15 * y; };
					const size_t size = static_cast<size_t>(stride) *
							    (height + (gray ? 0 : ch));
					// The stride is given to the buffer here, while Entry below gets only the
					// width and height.
					GuardedBuffer src(size, stride, height);
					for (int y = 0; y < height; y++)
						for (int x = 0; x < width; x++)
							src.data()[y * stride + x] =
								static_cast<uint8_t>(luma(x, y));
					// For Y8 this is the end of the buffer. It is never dereferenced, because the
					// chroma loop does not run for gray.
					uint8_t* uv = src.data() + static_cast<size_t>(stride) * height;
					for (int y = 0; !gray && y < ch; y++)
						for (int x = 0; x < cw; x++) {
							bool vFirst = layout.format == kFormatYuv265;
							uv[y * stride + 2 * x] = static_cast<uint8_t>(
								vFirst ? cr(x, y) : cb(x, y));
							uv[y * stride + 2 * x + 1] =
								static_cast<uint8_t>(
									vFirst ? cb(x, y) : cr(x, y));
						}

					GuardedBuffer dst(4096, 0, 0, kFill);
					EngineSession session(kSessionJpegEncode, layout.format,
							      kFormatJpeg33);
					uint8_t privateByte = 0;
					PostprocProcessParams params;
					params.inputBuffers.push_back(
						Entry(layout.format, width, height, src));
					params.outputBuffers.push_back(
						Entry(kFormatJpeg33, 4096, 1, dst));
					params.privateData = &privateByte;
					params.requestValid = 1;
					PostprocResult result =
						CameraPostProc_Process(session.handle(), &params);
					ASSERT_EQ(PostprocResultStatus(result), 0u);
					ExpectStream(dst, PostprocResultValue(result));

					Decoded d = Decode(dst.data(), PostprocResultValue(result));
					ASSERT_EQ(d.width, width);
					ASSERT_EQ(d.height, height);
					ASSERT_EQ(d.subsampling, gray ? TJSAMP_GRAY : TJSAMP_420);
					// Only the image's own samples are compared. The column or row that the
					// decoder adds to an odd luma size is skipped by stepping with yStride.
					for (int y = 0; y < height; y++)
						for (int x = 0; x < width; x++)
							EXPECT_NEAR(d.y[y * d.yStride + x], luma(x, y), 6)
								<< x << "," << y;
					for (int y = 0; !gray && y < ch; y++)
						for (int x = 0; x < cw; x++) {
							EXPECT_NEAR(d.u[y * cw + x], cb(x, y), 6)
								<< x << "," << y;
							EXPECT_NEAR(d.v[y * cw + x], cr(x, y), 6)
								<< x << "," << y;
						}
				}
			}
}

// RAW to JPEG without a completion is done inside the process call.
TEST(RawToJpegTest, FlatGrayFrameBecomesAGrayJpegOfTheAskedSize)
{
	const int32_t width = 64, height = 48;
	// A flat frame has one expected value everywhere, so scaling and demosaicing cannot change the
	// result. The samples are 10-bit, four to 5 bytes, which gives rows of 80 bytes.
	std::vector<uint16_t> samples(width * height, 300);
	std::vector<uint8_t> packed = reftest::PackBayer(samples, width, height, 10, width / 4 * 5);
	GuardedBuffer src(packed.size());
	std::memcpy(src.data(), packed.data(), packed.size());

	struct SizeCase {
		int32_t jpegWidth, jpegHeight, wantWidth, wantHeight;
	};
	// A JPEG size of 0 x 0 keeps the frame's 64 x 48, and 32 x 24 halves it.
	for (const SizeCase& c : { SizeCase{ 0, 0, 64, 48 }, SizeCase{ 32, 24, 32, 24 } }) {
		GuardedBuffer dst(16384, 0, 0, kFill);
		EngineSession session(kSessionRawToJpeg, kFormatRaw32, kFormatJpeg33);
		Raw2JpegPrivate block{};
		PostprocProcessParams params;
		params.inputBuffers.push_back(Entry(kFormatRaw32, width, height, src));
		params.outputBuffers.push_back(Entry(kFormatJpeg33, 16384, 1, dst));
		params.privateData = &block;
		params.jpegWidth = c.jpegWidth;
		params.jpegHeight = c.jpegHeight;
		PostprocResult result = CameraPostProc_Process(session.handle(), &params);
		ASSERT_EQ(PostprocResultStatus(result), 0u);
		ExpectStream(dst, PostprocResultValue(result));
		Decoded d = Decode(dst.data(), PostprocResultValue(result));
		ASSERT_EQ(d.width, c.wantWidth);
		ASSERT_EQ(d.height, c.wantHeight);
		// 300 of 1023 through the sRGB curve is 149.
		double gray = 1.055 * std::pow(300.0 / 1023.0, 1 / 2.4) - 0.055;
		for (uint8_t luma : d.y)
			ASSERT_NEAR(luma, gray * 255.0, 3.0);
		// 128 is neutral chroma. A stream coded without chroma also passes, since its `d.u` is
		// empty.
		for (uint8_t chroma : d.u)
			ASSERT_NEAR(chroma, 128, 3.0);
	}
}

// The JPEG's size as a device's caller learns it: the output value and the
// blob trailer in the buffer's last bytes, for both JPEG session types;
// a buffer with no room for the trailer after the JPEG gets none.
class BlobTrailerTest : public ::testing::TestWithParam<int32_t>
{
protected:
	// One request of the session type into a `size`-byte output buffer.
	PostprocResult Run(GuardedBuffer& dst)
	{
		// Both branches build the same request on every call, so repeated runs yield streams of
		// equal length. The test relies on that to work out its buffer sizes from a first run.
		if (GetParam() == kSessionJpegEncode)
			return EncodeScene(mScene, kFormatYuv265, mYuv, dst);
		EngineSession session(kSessionRawToJpeg, kFormatRaw32, kFormatJpeg33);
		Raw2JpegPrivate block{};
		PostprocProcessParams params;
		params.inputBuffers.push_back(Entry(kFormatRaw32, 64, 48, mRaw));
		params.outputBuffers.push_back(
			Entry(kFormatJpeg33, static_cast<int32_t>(dst.size()), 1, dst));
		params.privateData = &block;
		return CameraPostProc_Process(session.handle(), &params);
	}

	Scene mScene = MakeScene(64, 48);
	GuardedBuffer mYuv{ 64 * 48 * 3 / 2 };
	GuardedBuffer mRaw{ 64 / 4 * 5 * 48 };

	// The RAW source is packed once before the test body and reused by each Run, while EncodeScene
	// refills the YUV source itself. The packed frame must fit mRaw: 80 bytes per row over 48 rows
	// is 3840.
	void SetUp() override
	{
		const std::vector<uint8_t> packed = reftest::PackBayer(Ramp(), 64, 48, 10, 64 / 4 * 5);
		std::memcpy(mRaw.data(), packed.data(), packed.size());
	}

private:
	static std::vector<uint16_t> Ramp()
	{
		std::vector<uint16_t> samples(64 * 48);
		// The values climb by 7 and wrap within 10 bits: sample 146 is 1022 and sample 147 is 5.
		for (size_t i = 0; i < samples.size(); i++)
			samples[i] = static_cast<uint16_t>((i * 7) % 1024);
		return samples;
	}
};

TEST_P(BlobTrailerTest, TheBuffersLastBytesNameTheJpegsSizeWhenThereIsRoom)
{
	// This generously sized buffer is there to learn the stream's length, from which the cases
	// below are built.
	GuardedBuffer probe(65536, 0, 0, kFill);
	const PostprocResult first = Run(probe);
	ASSERT_EQ(PostprocResultStatus(first), 0u);
	const uint32_t bytes = PostprocResultValue(first);
	ASSERT_GT(bytes, 4u);

	const size_t trailer = sizeof(rp::CameraBlob);
	struct RoomCase {
		size_t size;
		bool trailer;
	};
	// The cases sit on both sides of the point where the trailer fits. For a stream of 1000 bytes
	// and a trailer of 8, the sizes are 1000, 1007, 1008, 1009 and 5099. At 1009 the trailer
	// starts at byte 1001 and byte 1000 stays untouched: its place is counted from the buffer's
	// end, not from the stream's.
	for (const RoomCase& c :
	     { RoomCase{ bytes, false }, RoomCase{ bytes + trailer - 1, false },
	       RoomCase{ bytes + trailer, true }, RoomCase{ bytes + trailer + 1, true },
	       RoomCase{ bytes + 4099, true } }) {
		SCOPED_TRACE(c.size);
		GuardedBuffer dst(c.size, 0, 0, kFill); // ends at a page end: no write past it
		const PostprocResult result = Run(dst);
		ASSERT_EQ(PostprocResultStatus(result), 0u);
		EXPECT_EQ(PostprocResultValue(result), bytes);
		EXPECT_EQ(dst.data()[bytes - 1], 0xd9);
		const size_t untouchedEnd = c.trailer ? c.size - trailer : c.size;
		for (size_t i = bytes; i < untouchedEnd; i++)
			ASSERT_EQ(dst.data()[i], kFill) << "at " << i;
		if (!c.trailer)
			continue;
		EXPECT_EQ(reftest::BlobTrailer(dst.data(), dst.size()), reftest::JpegBlob(bytes));
		// The record's bytes as the camera HAL lays them out: the id, two
		// bytes of padding (zero), the size, little-endian.
		const uint8_t* end = dst.data() + c.size - trailer;
		// A size of 1000 (0x3e8) would read e8 03 00 00 in the last four bytes. The comparison
		// below copies sizeof(rp::CameraBlob) bytes from this array, so the record must not
		// outgrow 8 bytes.
		const uint8_t want[8] = { 0xff,
					  0x00,
					  0x00,
					  0x00,
					  static_cast<uint8_t>(bytes),
					  static_cast<uint8_t>(bytes >> 8),
					  static_cast<uint8_t>(bytes >> 16),
					  static_cast<uint8_t>(bytes >> 24) };
		EXPECT_EQ(std::vector<uint8_t>(end, end + trailer),
			  std::vector<uint8_t>(want, want + trailer));
	}
}

INSTANTIATE_TEST_SUITE_P(JpegSessions, BlobTrailerTest,
			 ::testing::Values(kSessionJpegEncode, kSessionRawToJpeg),
			 [](const ::testing::TestParamInfo<int32_t>& info) {
				 return info.param == kSessionJpegEncode ? "jpeg_encode"
									 : "raw_to_jpeg";
			 });

TEST(RawToJpegTest, AStreamThatDoesNotFitIsRefusedUntouched)
{
	const int32_t width = 64, height = 48;
	GuardedBuffer src(width / 4 * 5 * height, 0, 0, 0x3c);
	// 100 bytes cannot hold any picture's stream: one quantization table segment alone takes 69
	// bytes, before the Huffman tables and headers.
	GuardedBuffer dst(100, 0, 0, kFill);
	EngineSession session(kSessionRawToJpeg);
	Raw2JpegPrivate block{};
	PostprocProcessParams params;
	params.inputBuffers.push_back(Entry(kFormatRaw32, width, height, src));
	params.outputBuffers.push_back(Entry(kFormatJpeg33, 100, 1, dst));
	params.privateData = &block;
	EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(session.handle(), &params)),
		  refengine::kStatusJpegTooLarge);
	for (size_t i = 0; i < dst.size(); i++)
		ASSERT_EQ(dst.data()[i], kFill);
}

} // namespace

namespace {

// The bytes' real order and the registered layout are set independently, so a case can make the
// two disagree. The marker then comes out blue instead of red.
struct ColourCase {
	const char* name;
	bool nv12Bytes;                          // the chroma order the buffer's bytes have
	hostplatform::BufferLayout registeredAs; // Unknown: registered without a description
	bool markerStaysRed;
};

void PrintTo(const ColourCase& c, std::ostream* out)
{
	*out << c.name;
}

// The generic code 265 (what the JPEG encoder client sends for every
// source but Y8) is the layout the buffer says it holds, NV21 when it says
// nothing.
const ColourCase kColourCases[] = {
	{ "nv12_registered_as_nv12", true, hostplatform::BufferLayout::Nv12, true },
	{ "nv21_registered_as_nv21", false, hostplatform::BufferLayout::Nv21, true },
	{ "nv21_without_description", false, hostplatform::BufferLayout::Unknown, true },
	{ "nv12_without_description_reads_as_nv21", true, hostplatform::BufferLayout::Unknown, false },
};

class GenericYuvColourTest : public ::testing::TestWithParam<ColourCase>
{
};

TEST_P(GenericYuvColourTest, ARedMarkerOnGrey)
{
	const ColourCase& c = GetParam();
	const int32_t width = 64, height = 32;
	const size_t bytes = width * height * 3 / 2;
	// An Unknown layout takes the constructor without a description, so that the engine has no
	// layout to go by. The other cases describe tight rows, with the stride equal to the width.
	std::unique_ptr<GuardedBuffer> src =
		c.registeredAs == hostplatform::BufferLayout::Unknown
			? std::make_unique<GuardedBuffer>(bytes)
			: std::make_unique<GuardedBuffer>(
				  bytes, hostplatform::BufferDescription{ c.registeredAs, width,
									  height, width });
	// Grey, with a red square in the middle (full-range BT.601 red:
	// Y 76, U 85, V 255).
	uint8_t* y = src->data();
	uint8_t* uv = y + width * height;
	std::memset(y, 128, width * height);
	std::memset(uv, 128, width * height / 2);
	// The square covers columns 16 to 47 and rows 8 to 23. In chroma samples that is columns 8 to
	// 23 and rows 4 to 11, as filled below.
	for (int32_t row = 8; row < 24; row++)
		std::memset(y + row * width + 16, 76, 32);
	for (int32_t row = 4; row < 12; row++)
		for (int32_t x = 8; x < 24; x++) {
			uv[row * width + 2 * x] = c.nv12Bytes ? 85 : 255;
			uv[row * width + 2 * x + 1] = c.nv12Bytes ? 255 : 85;
		}

	GuardedBuffer dst(16384, 0, 0, kFill);
	// Session and request name the generic code in every case, so only the buffer's registration
	// can change how the chroma is read.
	EngineSession session(kSessionJpegEncode, kFormatYuv265, kFormatJpeg33);
	uint8_t privateByte = 0;
	PostprocProcessParams params;
	params.inputBuffers.push_back(Entry(kFormatYuv265, width, height, *src));
	params.outputBuffers.push_back(Entry(kFormatJpeg33, 16384, 1, dst));
	params.privateData = &privateByte;
	PostprocResult result = CameraPostProc_Process(session.handle(), &params);
	ASSERT_EQ(PostprocResultStatus(result), 0u);

	std::vector<uint8_t> rgb(width * height * 3);
	tjhandle decoder = tjInitDecompress();
	ASSERT_EQ(tjDecompress2(decoder, dst.data(), PostprocResultValue(result), rgb.data(), width,
				0, height, TJPF_RGB, 0),
		  0);
	tjDestroy(decoder);
	// Pixel (32, 16) lies at the centre of the square, well away from edges where chroma
	// upsampling and JPEG ringing blend the colours.
	const uint8_t* marker = rgb.data() + (16 * width + 32) * 3;
	// Read in the right order, Y 76, U 85, V 255 gives red 76 + 1.402 * 127 = 254 and blue near 0.
	// Exchanged, red falls to 76 - 1.402 * 43 = 16 and blue saturates at 255.
	if (c.markerStaysRed) {
		EXPECT_GT(marker[0], 200);
		EXPECT_LT(marker[2], 60);
	} else {
		EXPECT_LT(marker[0], 60);
		EXPECT_GT(marker[2], 200);
	}
	// Pixel (2, 2) is outside the square. Its U and V are both 128, so it stays grey whichever
	// order the engine reads.
	const uint8_t* grey = rgb.data() + (2 * width + 2) * 3;
	EXPECT_NEAR(grey[0], 128, 4);
	EXPECT_NEAR(grey[2], 128, 4);
}

INSTANTIATE_TEST_SUITE_P(Buffers, GenericYuvColourTest, ::testing::ValuesIn(kColourCases),
			 [](const ::testing::TestParamInfo<ColourCase>& info) {
				 return std::string(info.param.name);
			 });

} // namespace
