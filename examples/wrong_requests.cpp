// Three requests that are wrong on purpose, one of each family, and what a
// caller sees of each: the status, the completion, and the error lines on
// stderr (only warnings and errors are shown): the reference engine's line
// saying why it refused ("refengine"), and the client's line with the
// engine's status. Exits 0 when each was refused the way this program
// expects.
//   1. synchronous:  IPE reprocess with an output larger than its buffer
//   2. asynchronous: RAW to JPEG into a 500-byte JPEG buffer
//   3. JPEG encode:  into a 500-byte JPEG buffer
// Usage: wrong_requests
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "Completion.h"
#include "HostImage.h"
#include "HostLog.h"
#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/JpegClient.h"
#include "resourcepool/Raw2JpegClient.h"
#include "resourcepool/ResourcePool.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr size_t kNv21Bytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
constexpr size_t kSmallJpegBuffer = 500;
constexpr int kAsyncFrame = 7;

bool Expect(bool seen, const char* what)
{
	std::printf("  %s: %s\n", seen ? "as expected" : "NOT AS EXPECTED", what);
	return seen;
}

// The destination says 640x480 NV21 (460800 bytes); its buffer holds 1000.
bool OutputLargerThanItsBuffer()
{
	std::printf("1. IPEReprocClient::Process, a 640x480 NV21 output into a 1000-byte buffer\n");
	example::RegisteredBuffer src(kNv21Bytes, kWidth, kHeight);
	example::RegisteredBuffer dst(1000);
	std::shared_ptr<IPEReprocClient> client = GetResourcePool()->CreateIPEReprocClient();
	if (!client)
		return false;
	client->Init(0, "wrong_requests example");
	IPEReprocInfo info{};
	info.srcAddr = src.data();
	info.srcWidth = kWidth;
	info.srcHeight = kHeight;
	info.srcStride = kWidth;
	info.srcFormat = rp::kYuvFormatNv21;
	info.dstAddr = dst.data();
	info.dstWidth = kWidth;
	info.dstHeight = kHeight;
	info.dstStride = kWidth;
	info.dstFormat = rp::kYuvFormatNv21;
	info.pCameraMetadata = example::CameraMetadata();
	int status = client->Process(&info);
	client->Stop();
	std::printf("  Process returned %d\n", status);
	return Expect(status == 3, "3, the engine failed the request");
}

// The engine completes the request all the same; nothing is written.
bool JpegTooLargeForItsBufferAsync()
{
	std::printf(
		"2. Raw2JpegClient::Process, a 640x480 RAW10 frame into a %zu-byte JPEG buffer\n",
		kSmallJpegBuffer);
	constexpr int32_t stride = kWidth * 5 / 4;
	example::RegisteredBuffer raw(static_cast<size_t>(stride) * kHeight, stride, kHeight);
	example::RegisteredBuffer jpeg(kSmallJpegBuffer);
	std::shared_ptr<Raw2JpegClient> client = GetResourcePool()->CreateRaw2JpegClient();
	if (!client)
		return false;
	client->Init(0, "wrong_requests example");
	auto completion = std::make_shared<example::Completion>();
	auto info = std::make_shared<Raw2JpegInfo>();
	info->srcAddr = raw.data();
	info->srcWidth = kWidth;
	info->srcHeight = kHeight;
	info->srcStride = stride;
	info->srcFormat = rp::kRawFormatMipi10;
	info->srcSize = static_cast<int32_t>(raw.size());
	info->dstAddr = jpeg.data();
	info->dstStride = static_cast<int32_t>(jpeg.size());
	info->bufSize = static_cast<int32_t>(jpeg.size());
	info->pCameraMetadata = example::CameraMetadata();
	info->frameNum = kAsyncFrame;
	info->jpegWidth = kWidth;
	info->jpegHeight = kHeight;
	info->dstWidth = static_cast<int32_t>(jpeg.size());
	info->dstHeight = 1;
	info->callback = [completion](int frameNum) { completion->Arrived(frameNum); };
	int status = client->Process(info);
	int completed = status == 0 ? completion->Wait(std::chrono::seconds(20)) : -1;
	client->Destroy();
	std::printf("  Process returned %d; completion for frame %d\n", status, completed);
	bool ok = Expect(status == 0, "0, the request was handed to the engine");
	ok = Expect(completed == kAsyncFrame, "its completion arrived") && ok;
	return Expect(example::JpegLength(jpeg.data(), jpeg.size()) == 0,
		      "no JPEG in the buffer") &&
	       ok;
}

bool JpegTooLargeForItsBuffer()
{
	std::printf("3. JpegClient::JpegEncode, a 640x480 NV21 image into a %zu-byte JPEG buffer\n",
		    kSmallJpegBuffer);
	example::RegisteredBuffer nv21(kNv21Bytes, kWidth, kHeight);
	example::RegisteredBuffer jpeg(kSmallJpegBuffer);
	std::shared_ptr<JpegClient> client = GetResourcePool()->CreateJpegClient();
	if (!client)
		return false;
	JpegEncodeInfo info{};
	info.srcWidth = kWidth;
	info.srcHeight = kHeight;
	info.srcFormat = rp::kYuvFormatNv21;
	info.pCameraMetadata = example::CameraMetadata();
	info.srcHandle = nv21.handle();
	info.dstHandle = jpeg.handle();
	info.jpegWidth = kWidth;
	info.jpegHeight = kHeight;
	info.frameNum = 1;
	info.dstWidth = static_cast<int32_t>(jpeg.size());
	info.dstHeight = 1;
	uint64_t value = 0;
	int status = client->JpegEncode(&info, &value);
	std::printf("  JpegEncode returned %d (output value %llu)\n", status,
		    static_cast<unsigned long long>(value));
	return Expect(status == -1, "-1, the encode failed");
}

} // namespace

int main()
{
	example::ShowLibraryErrorsOnly();
	bool ok = OutputLargerThanItsBuffer();
	ok = JpegTooLargeForItsBufferAsync() && ok;
	ok = JpegTooLargeForItsBuffer() && ok;
	return ok ? 0 : 1;
}
