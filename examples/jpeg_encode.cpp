// JPEG encode of an NV12 frame: the frame is generated here, turned into
// NV21 by the IPE reprocess client (the JPEG client reads NV21) and encoded
// by the JPEG client. Writes the JPEG and, for comparison, the input frame.
// Usage: jpeg_encode [OUTPUT_DIR]   (default: the current folder)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "HostImage.h"
#include "HostLog.h"
#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/JpegClient.h"
#include "resourcepool/ResourcePool.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

size_t Nv12Bytes()
{
	return static_cast<size_t>(kWidth) * kHeight * 3 / 2;
}

// A smooth test picture: a diagonal luma ramp under slowly turning colours.
void FillNv12(uint8_t* frame)
{
	const double pi = std::acos(-1.0);
	for (int32_t y = 0; y < kHeight; y++)
		for (int32_t x = 0; x < kWidth; x++)
			frame[y * kWidth + x] =
				static_cast<uint8_t>(30 + 190 * (x + y) / (kWidth + kHeight - 2));
	uint8_t* chroma = frame + kWidth * kHeight;
	for (int32_t y = 0; y < kHeight / 2; y++) {
		for (int32_t x = 0; x < kWidth / 2; x++) {
			uint8_t* uv = chroma + y * kWidth + 2 * x;
			uv[0] = static_cast<uint8_t>(
				std::lround(128 + 80 * std::cos(2 * pi * x / (kWidth / 2))));
			uv[1] = static_cast<uint8_t>(
				std::lround(128 + 80 * std::sin(2 * pi * y / (kHeight / 2))));
		}
	}
}

bool ToNv21(example::RegisteredBuffer& nv12, example::RegisteredBuffer& nv21)
{
	std::shared_ptr<IPEReprocClient> client = GetResourcePool()->CreateIPEReprocClient();
	if (!client)
		return false;
	client->Init(0, "jpeg_encode example");
	IPEReprocInfo info{};
	info.srcAddr = nv12.data();
	info.srcWidth = kWidth;
	info.srcHeight = kHeight;
	info.srcStride = kWidth;
	info.srcFormat = rp::kYuvFormatNv12;
	info.dstAddr = nv21.data();
	info.dstWidth = kWidth;
	info.dstHeight = kHeight;
	info.dstStride = kWidth;
	info.dstFormat = rp::kYuvFormatNv21;
	info.pCameraMetadata = example::CameraMetadata();
	int status = client->Process(&info); // returns when the engine is done
	client->Stop();
	if (status != 0)
		std::fprintf(stderr, "IPEReprocClient::Process returned %d\n", status);
	return status == 0;
}

// The JPEG's byte count, or 0 when the encode failed.
uint64_t Encode(example::RegisteredBuffer& nv21, example::RegisteredBuffer& jpeg)
{
	std::shared_ptr<JpegClient> client = GetResourcePool()->CreateJpegClient();
	if (!client)
		return 0;
	JpegEncodeInfo info{};
	info.srcWidth = kWidth;
	info.srcHeight = kHeight;
	info.srcFormat = rp::kYuvFormatNv21; // anything but Y8 is read as NV21
	info.pCameraMetadata = example::CameraMetadata();
	info.srcHandle = nv21.handle();
	info.dstHandle = jpeg.handle();
	info.jpegWidth = kWidth;
	info.jpegHeight = kHeight;
	info.frameNum = 1;
	info.dstWidth = static_cast<int32_t>(jpeg.size()); // the output buffer's capacity
	info.dstHeight = 1;
	uint64_t bytes = 0;
	if (client->JpegEncode(&info, &bytes) != 0 || bytes == 0 || bytes > jpeg.size()) {
		std::fprintf(stderr, "JpegClient::JpegEncode failed (output value %llu)\n",
			     static_cast<unsigned long long>(bytes));
		return 0;
	}
	return bytes;
}

} // namespace

int main(int argc, char** argv)
{
	const std::string dir = argc > 1 ? argv[1] : ".";
	example::ShowLibraryErrorsOnly();
	const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
	example::RegisteredBuffer nv12(Nv12Bytes(), kWidth, kHeight);
	example::RegisteredBuffer nv21(Nv12Bytes(), kWidth, kHeight);
	example::RegisteredBuffer jpeg(example::JpegCapacity(kWidth, kHeight));
	FillNv12(nv12.data());

	if (!ToNv21(nv12, nv21))
		return 1;
	uint64_t bytes = Encode(nv21, jpeg);
	if (bytes == 0)
		return 1;
	const std::string jpegPath = dir + "/jpeg_encode_" + size + ".jpg";
	if (!example::WriteFile(dir + "/jpeg_encode_input_" + size + ".nv12", nv12.data(), nv12.size()) ||
	    !example::WriteFile(jpegPath, jpeg.data(), bytes))
		return 1;
	std::printf("%s: %llu bytes\n", jpegPath.c_str(), static_cast<unsigned long long>(bytes));
	return 0;
}
