// Through the library's JPEG encoder client, unchanged: an NV12 image in a
// buffer registered as NV12 encodes with its own colours (the client sends
// the generic code 265, which the engine reads as the buffer's layout).
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cstring>
#include <vector>

#include "hostplatform/HostBuffers.h"
#include "resourcepool/CallerFormats.h"
#include "resourcepool/JpegClient.h"
#include "resourcepool/ResourcePool.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 32;

// Grey with a red square (full-range BT.601 red: Y 76, U 85, V 255), as
// NV12 bytes.
std::vector<uint8_t> RedMarkerNv12()
{
	std::vector<uint8_t> bytes(kWidth * kHeight * 3 / 2, 128);
	for (int32_t row = 8; row < 24; row++)
		std::memset(bytes.data() + row * kWidth + 16, 76, 32);
	uint8_t* uv = bytes.data() + kWidth * kHeight;
	for (int32_t row = 4; row < 12; row++)
		for (int32_t x = 8; x < 24; x++) {
			uv[row * kWidth + 2 * x] = 85;
			uv[row * kWidth + 2 * x + 1] = 255;
		}
	return bytes;
}

TEST(JpegClientColourTest, AnNv12BufferRegisteredAsNv12KeepsItsRedMarker)
{
	std::vector<uint8_t> src = RedMarkerNv12();
	std::vector<uint8_t> dst(16384);
	void* srcHandle = hostplatform::RegisterBuffer(
		src.data(), src.size(),
		hostplatform::BufferDescription{ hostplatform::BufferLayout::Nv12, kWidth, kHeight,
						 kWidth });
	void* dstHandle = hostplatform::RegisterBuffer(dst.data(), dst.size());
	static uint8_t metadata[64];
	JpegEncodeInfo info{};
	info.srcWidth = kWidth;
	info.srcHeight = kHeight;
	info.srcFormat = rp::kYuvFormatNv12;
	info.pCameraMetadata = metadata;
	info.srcHandle = srcHandle;
	info.dstHandle = dstHandle;
	info.dstWidth = static_cast<int32_t>(dst.size());
	info.dstHeight = 1;
	uint64_t bytes = 0;
	ASSERT_EQ(GetResourcePool()->CreateJpegClient()->JpegEncode(&info, &bytes), 0);
	hostplatform::UnregisterBuffer(src.data());
	hostplatform::UnregisterBuffer(dst.data());

	std::vector<uint8_t> rgb(kWidth * kHeight * 3);
	tjhandle decoder = tjInitDecompress();
	ASSERT_EQ(tjDecompress2(decoder, dst.data(), bytes, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, 0),
		  0);
	tjDestroy(decoder);
	const uint8_t* marker = rgb.data() + (16 * kWidth + 32) * 3;
	EXPECT_GT(marker[0], 200) << "red";
	EXPECT_LT(marker[2], 60) << "blue";
}

} // namespace
