// JPEGs that the clients produce from the synthetic scene: they decode to
// the asked size and look like their source; the library's mirror and
// flip followed by an encode give what encoding a mirrored source gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "E2eSupport.h"
#include "hostplatform/HostBuffers.h"
#include "resourcepool/CameraBlob.h"
#include "resourcepool/JpegClient.h"
#include "resourcepool/ResourcePool.h"

namespace {

// Both sides are even, so 4:2:0 chroma halves exactly, and the width divides by 4, so a RAW10 row
// is a whole 640 * 5 / 4 = 800 bytes. Keep both properties when changing the size.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 360;

class JpegEndToEnd : public ::testing::Test
{
protected:
	// Runs before each test, so each starts from its own freshly built picture. A failed ASSERT
	// here keeps the test body from running.
	void SetUp() override
	{
		e2e::Registered raw(kWidth * kHeight * 5 / 4, kWidth * 5 / 4, kHeight);
		std::vector<uint8_t> packed = e2e::SceneRaw10(kWidth, kHeight);
		std::memcpy(raw.data(), packed.data(), packed.size());
		mNv21 = e2e::BayerToNv21(raw, kWidth, kHeight);
		// FromNv21 gets a bare pointer without a length, so the size (345600 bytes) has to be
		// right before it reads.
		ASSERT_EQ(mNv21.size(), static_cast<size_t>(kWidth * kHeight * 3 / 2));
		mSource = e2e::FromNv21(mNv21.data(), kWidth, kHeight);
	}

	// The same picture twice: interleaved as the clients take it, and as separate planes for
	// comparing.
	std::vector<uint8_t> mNv21;
	e2e::Planes mSource;
};

TEST_F(JpegEndToEnd, EncodeDecodesToTheSourceSizeAndLooksLikeIt)
{
	std::vector<uint8_t> jpeg = e2e::EncodeNv21(mNv21, kWidth, kHeight);
	ASSERT_FALSE(jpeg.empty());
	e2e::Planes decoded;
	ASSERT_TRUE(e2e::DecodeJpeg(jpeg.data(), jpeg.size(), &decoded));
	EXPECT_EQ(decoded.width, kWidth);
	EXPECT_EQ(decoded.height, kHeight);
	// JPEG is lossy, so the planes are compared by PSNR; for 8-bit samples 30 dB is a mean squared
	// error of about 65.
	EXPECT_GE(e2e::Psnr(decoded.y, mSource.y), 30.0);
	EXPECT_GE(e2e::Psnr(decoded.u, mSource.u), 30.0);
	EXPECT_GE(e2e::Psnr(decoded.v, mSource.v), 30.0);
}

TEST_F(JpegEndToEnd, ScaledEncodeHasTheJpegSizeAsked)
{
	e2e::Registered src(mNv21.size(), kWidth, kHeight);
	std::memcpy(src.data(), mNv21.data(), mNv21.size());
	// The output is a plain run of bytes, 460800 here against 345600 for the source. It is
	// described below as one row: dstWidth carries the capacity in bytes and dstHeight is 1.
	e2e::Registered dst(kWidth * kHeight * 2);
	JpegEncodeInfo info{};
	info.srcWidth = kWidth;
	info.srcHeight = kHeight;
	info.srcFormat = 0x11;
	info.pCameraMetadata = e2e::Metadata();
	info.srcHandle = src.handle();
	info.dstHandle = dst.handle();
	// The picture's size is asked for here, apart from dstWidth and dstHeight, which describe the
	// buffer.
	info.jpegWidth = kWidth / 2;
	info.jpegHeight = kHeight / 2;
	info.dstWidth = static_cast<int32_t>(dst.size());
	info.dstHeight = 1;
	uint64_t bytes = 0;
	ASSERT_EQ(GetResourcePool()->CreateJpegClient()->JpegEncode(&info, &bytes), 0);
	ASSERT_GT(bytes, 0u);
	// Checked before decoding, which would otherwise read past the buffer on a wrong size.
	ASSERT_LE(bytes, dst.size());
	e2e::Planes decoded;
	ASSERT_TRUE(e2e::DecodeJpeg(dst.data(), bytes, &decoded));
	EXPECT_EQ(decoded.width, kWidth / 2);
	EXPECT_EQ(decoded.height, kHeight / 2);
}

// What a caller learns of the JPEG's size: the output value, and the blob
// trailer in the buffer's last bytes when there is room for it (none, and
// the bytes after the JPEG untouched, when there is not).
TEST_F(JpegEndToEnd, TheOutputValueAndTheBlobTrailerGiveTheJpegsSize)
{
	e2e::Registered src(mNv21.size(), kWidth, kHeight);
	std::memcpy(src.data(), mNv21.data(), mNv21.size());
	// Both calls share one source and the same settings except the output buffer, so the size
	// learnt from the first run can be used to cut the second buffer to measure.
	auto encode = [&](e2e::Registered& dst, uint64_t* bytes) {
		JpegEncodeInfo info{};
		info.srcWidth = kWidth;
		info.srcHeight = kHeight;
		info.srcFormat = 0x11;
		info.pCameraMetadata = e2e::Metadata();
		info.srcHandle = src.handle();
		info.dstHandle = dst.handle();
		info.dstWidth = static_cast<int32_t>(dst.size());
		info.dstHeight = 1;
		return GetResourcePool()->CreateJpegClient()->JpegEncode(&info, bytes);
	};
	e2e::Registered roomy(kWidth * kHeight * 2, 0, 0, 0x5c);
	uint64_t bytes = 0;
	ASSERT_EQ(encode(roomy, &bytes), 0);
	ASSERT_GT(bytes, 4u);
	// A JPEG ends with the marker FF D9, so this shows that the reported size stops exactly at the
	// end of the stream.
	EXPECT_EQ(roomy.data()[bytes - 1], 0xd9);
	rp::CameraBlob blob;
	// Copied out rather than cast, as the trailer's place depends on the buffer's size and need
	// not be aligned.
	std::memcpy(&blob, roomy.data() + roomy.size() - sizeof(blob), sizeof(blob));
	EXPECT_EQ(blob.blobId, rp::kCameraBlobIdJpeg);
	EXPECT_EQ(blob.blobSizeBytes, bytes);

	// Room for the JPEG and seven bytes more: no trailer.
	e2e::Registered tight(bytes + sizeof(blob) - 1, 0, 0, 0x5c);
	uint64_t tightBytes = 0;
	ASSERT_EQ(encode(tight, &tightBytes), 0);
	// The check below relies on this: only with an equal size is everything from that offset on
	// outside the JPEG.
	EXPECT_EQ(tightBytes, bytes);
	EXPECT_TRUE(std::all_of(tight.data() + bytes, tight.data() + tight.size(),
				[](uint8_t b) { return b == 0x5c; }));
}

TEST_F(JpegEndToEnd, JpegTooLargeForItsBufferFailsWithoutWritingPastIt)
{
	e2e::Registered src(mNv21.size(), kWidth, kHeight);
	std::memcpy(src.data(), mNv21.data(), mNv21.size());
	// The output buffer is the start of a larger allocation; the bytes
	// after its registered end must stay as they were.
	constexpr size_t kCapacity = 2000;
	// Only the first 2000 bytes are registered; the 4096 after them are a guard area in memory the
	// test owns, so an overrun shows as a changed 0x77.
	std::vector<uint8_t> arena(kCapacity + 4096, 0x77);
	void* handle = hostplatform::RegisterBuffer(arena.data(), kCapacity);
	JpegEncodeInfo info{};
	info.srcWidth = kWidth;
	info.srcHeight = kHeight;
	info.srcFormat = 0x11;
	info.pCameraMetadata = e2e::Metadata();
	info.srcHandle = src.handle();
	info.dstHandle = handle;
	info.dstWidth = static_cast<int32_t>(kCapacity);
	info.dstHeight = 1;
	// Starts at a nonzero value, so the 0 expected afterwards must have been written by the
	// failing call.
	uint64_t bytes = 12345;
	EXPECT_EQ(GetResourcePool()->CreateJpegClient()->JpegEncode(&info, &bytes), -1);
	EXPECT_EQ(bytes, 0u);
	// Registered by hand, so it is also unregistered by hand while the vector still lives. The
	// checks before it are EXPECTs, so a failure does not skip this step.
	hostplatform::UnregisterBuffer(arena.data());
	EXPECT_TRUE(std::all_of(arena.begin() + kCapacity, arena.end(),
				[](uint8_t b) { return b == 0x77; }));
}

// The test mirrors (rotation 0) or flips (90) the source itself.
std::vector<uint8_t> Reference(const e2e::Planes& p, bool mirror)
{
	e2e::Planes out = p;
	// Gives the source index for an output pixel. With w = 4, h = 2, x = 0, y = 1, mirroring reads
	// 1 * 4 + 3 = 7 and flipping reads 0 * 4 + 0 = 0.
	auto at = [](int32_t w, int32_t h, int32_t x, int32_t y, bool m) {
		return m ? static_cast<size_t>(y) * w + (w - 1 - x)
			 : static_cast<size_t>(h - 1 - y) * w + x;
	};
	for (int32_t y = 0; y < p.height; y++)
		for (int32_t x = 0; x < p.width; x++)
			out.y[static_cast<size_t>(y) * p.width + x] =
				p.y[at(p.width, p.height, x, y, mirror)];
	for (int32_t y = 0; y < p.height / 2; y++)
		for (int32_t x = 0; x < p.width / 2; x++) {
			// U and V move by the same index, so each chroma pair stays together.
			size_t from = at(p.width / 2, p.height / 2, x, y, mirror);
			out.u[static_cast<size_t>(y) * (p.width / 2) + x] = p.u[from];
			out.v[static_cast<size_t>(y) * (p.width / 2) + x] = p.v[from];
		}
	return e2e::ToNv21(out);
}

TEST_F(JpegEndToEnd, MirrorOrFlipThenJpegEqualsJpegOfTheTurnedSource)
{
	struct Case {
		int32_t rotation;
		bool mirror;
	};
	// Rotations 0 and 180 must swap left and right in the buffer, 90 and 270 top and bottom.
	for (Case c : { Case{ 0, true }, Case{ 180, true }, Case{ 90, false }, Case{ 270, false } }) {
		SCOPED_TRACE(c.rotation);
		// A fresh copy per case, because FlipMirror turns the picture in place.
		std::vector<uint8_t> turned = mNv21;
		FlipMirrorInfo info{};
		info.rotation = c.rotation;
		info.flipMirror = 1;
		info.width = kWidth;
		info.height = kHeight;
		// No padding in rows or height, so the whole buffer can be compared with the reference.
		info.stride = kWidth;
		info.scanline = kHeight;
		info.addr = turned.data();
		info.bufSize = static_cast<uint32_t>(turned.size());
		ASSERT_EQ(GetResourcePool()->CreateJpegClient()->FlipMirror(&info), 0);

		std::vector<uint8_t> expected = Reference(mSource, c.mirror);
		ASSERT_EQ(turned, expected); // the turn itself, before any encode

		std::vector<uint8_t> viaLibrary = e2e::EncodeNv21(turned, kWidth, kHeight);
		std::vector<uint8_t> viaReference = e2e::EncodeNv21(expected, kWidth, kHeight);
		e2e::Planes a, b;
		ASSERT_TRUE(e2e::DecodeJpeg(viaLibrary.data(), viaLibrary.size(), &a));
		ASSERT_TRUE(e2e::DecodeJpeg(viaReference.data(), viaReference.size(), &b));
		// Equal inputs went through the same encoder, so the planes must match exactly, with no
		// PSNR allowance.
		EXPECT_EQ(a.y, b.y);
		EXPECT_EQ(a.u, b.u);
		EXPECT_EQ(a.v, b.v);
	}
}

} // namespace
