// The asynchronous clients with the reference engine: every completion
// arrives once with the caller's numbers, after the engine wrote the
// outputs; RAW unpack is bit exact; RAW to JPEG decodes to its size and
// looks like the Bayer to YUV picture of the same frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "E2eSupport.h"
#include "resourcepool/IFEClient.h"
#include "resourcepool/IPEStreamingClient.h"
#include "resourcepool/CameraBlob.h"
#include "resourcepool/Raw2JpegClient.h"
#include "resourcepool/RawUnpackClient.h"
#include "resourcepool/ResourcePool.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;

// Outputs are filled with this byte before a request, so a buffer that holds nothing else has not
// been written.
constexpr uint8_t kFill = 0xcd;

// One differing byte is enough for false: that means the buffer was written at least in part, not
// that it is complete. An empty buffer counts as all fill.
bool AllFill(const e2e::Registered& buffer)
{
	for (uint8_t b : buffer.bytes())
		if (b != kFill)
			return false;
	return true;
}

// Gives width * height values in the low `bits` bits of each sample. The first four are
// overwritten with fixed patterns, so the frame needs at least four samples.
std::vector<uint16_t> RandomSamples(int32_t width, int32_t height, int bits, unsigned seed)
{
	std::mt19937 random(seed);
	std::uniform_int_distribution<int> value(0, (1 << bits) - 1);
	// The cast comes before the multiplication, so the product is computed in size_t and not in
	// int32_t.
	std::vector<uint16_t> samples(static_cast<size_t>(width) * height);
	for (uint16_t& s : samples)
		s = static_cast<uint16_t>(value(random));
	// The extremes and alternating bit patterns, where packings go wrong.
	samples[0] = 0;
	samples[1] = static_cast<uint16_t>((1 << bits) - 1);
	// 0x2aa is ten alternating bits and passes both masks whole. 0x555 has eleven bits: it stays
	// whole at 12 bits, but at 10 bits the mask leaves 0x155, the exact complement of 0x2aa.
	samples[2] = static_cast<uint16_t>(0x2aa & ((1 << bits) - 1));
	samples[3] = static_cast<uint16_t>(0x555 & ((1 << bits) - 1));
	return samples;
}

TEST(AsyncEndToEnd, RawUnpackIsBitExactAndReportsEachFramesNumbers)
{
	// The width is a multiple of 4, so rows hold whole groups in both packings: 4 samples in 5
	// bytes for RAW10, 2 samples in 3 bytes for RAW12.
	constexpr int32_t kWidth = 256;
	constexpr int32_t kHeight = 64;
	struct Case {
		int32_t rawType; // 0: MIPI RAW10, 1: MIPI RAW12
		int bits;
	};
	std::shared_ptr<RawUnpackClient> client = GetResourcePool()->CreateRawUnpackClient();
	ASSERT_NE(client, nullptr);
	client->Init(0, "e2e");
	// Callbacks capture this pointer by value, so the record outlives the test body if a
	// completion still holds it.
	auto arrivals = std::make_shared<e2e::Arrivals>();

	// Held through unique_ptr so that a buffer stays where it is when the vector grows; requests
	// already submitted keep using its address.
	std::vector<std::unique_ptr<e2e::Registered>> sources, outputs;
	std::vector<std::vector<uint16_t>> expected;
	// The two packings alternate on one client, so the format has to be taken from each request
	// and not kept from the first.
	const Case cases[] = { { 0, 10 }, { 1, 12 }, { 0, 10 }, { 1, 12 } };
	Pairs want;
	for (int i = 0; i < 4; i++) {
		const Case& c = cases[i];
		// A different seed for each frame makes an output delivered to the wrong request show up
		// as mismatches.
		expected.push_back(RandomSamples(kWidth, kHeight, c.bits, 100 + i));
		std::vector<uint8_t> packed = e2e::PackMipi(expected.back(), kWidth, kHeight, c.bits);
		// Bytes in one packed row: 256 * 10 / 8 = 320 for RAW10, 256 * 12 / 8 = 384 for RAW12.
		int32_t srcStride = static_cast<int32_t>(packed.size() / kHeight);
		sources.push_back(std::make_unique<e2e::Registered>(packed.size(), srcStride, kHeight));
		std::memcpy(sources.back()->data(), packed.data(), packed.size());
		outputs.push_back(std::make_unique<e2e::Registered>(kWidth * kHeight * 2,
								    kWidth * 2, kHeight, kFill));

		auto info = std::make_shared<RawUnpackInfo>();
		info->srcAddr = sources.back()->data();
		info->srcWidth = kWidth;
		info->srcHeight = kHeight;
		info->srcStride = srcStride;
		info->srcFormat = c.rawType;
		info->srcSize = static_cast<int32_t>(packed.size());
		info->dstAddr = outputs.back()->data();
		info->dstStride = kWidth * 2;
		info->dstFormat = 34;
		info->bufSize = static_cast<int32_t>(outputs.back()->size());
		info->pCameraMetadata = e2e::Metadata();
		info->frameNum = 40 + i;
		// The index runs against the frame number (40 with 3, 41 with 2, 42 with 1, 43 with 0), so
		// swapped or mispaired numbers cannot pass.
		info->bufferIndex = 3 - i;
		info->callback = [arrivals](int frameNum, int bufferIndex) {
			arrivals->Add(frameNum, bufferIndex);
		};
		want.emplace_back(40 + i, 3 - i);
		ASSERT_EQ(client->Process(info), 0) << i;
	}
	// The outputs are read only after all completions have arrived; until then the engine may
	// still be writing them.
	ASSERT_TRUE(arrivals->WaitFor(want.size()));
	EXPECT_EQ(arrivals->Sorted(), want);
	for (int i = 0; i < 4; i++) {
		SCOPED_TRACE(i);
		const uint8_t* out = outputs[i]->data();
		size_t mismatches = 0;
		// Each sample is two bytes, low byte first: 0x3ff is stored as ff 03. Counting the
		// mismatches gives one failure for a frame instead of one for each of its 16384 samples.
		for (size_t k = 0; k < expected[i].size(); k++)
			mismatches += (out[2 * k] | (out[2 * k + 1] << 8)) != expected[i][k];
		EXPECT_EQ(mismatches, 0u);
	}
	client->Destroy();
	EXPECT_EQ(arrivals->Sorted(), want); // nothing late, nothing twice
}

TEST(AsyncEndToEnd, RawToJpegDecodesToItsSizeAndMatchesTheDemosaicedFrame)
{
	constexpr int32_t kWidth = 640;
	constexpr int32_t kHeight = 360;
	// RAW10 takes 5 bytes for 4 pixels: 640 * 5 / 4 = 800 bytes a row, 288000 for the frame.
	e2e::Registered raw(kWidth * kHeight * 5 / 4, kWidth * 5 / 4, kHeight);
	std::vector<uint8_t> packed = e2e::SceneRaw10(kWidth, kHeight);
	std::memcpy(raw.data(), packed.data(), packed.size());
	std::vector<uint8_t> nv21 = e2e::BayerToNv21(raw, kWidth, kHeight);
	ASSERT_FALSE(nv21.empty());
	e2e::Planes source = e2e::FromNv21(nv21.data(), kWidth, kHeight);

	std::shared_ptr<Raw2JpegClient> client = GetResourcePool()->CreateRaw2JpegClient();
	ASSERT_NE(client, nullptr);
	client->Init(0, "e2e");
	auto arrivals = std::make_shared<e2e::Arrivals>();
	std::vector<std::unique_ptr<e2e::Registered>> jpegs;
	// Deliberately out of order, so the reported numbers must be the caller's and not a running
	// count.
	const int frames[] = { 5, 9, 2 };
	for (int frameNum : frames) {
		jpegs.push_back(std::make_unique<e2e::Registered>(kWidth * kHeight * 2, 0, 0, kFill));
		auto info = std::make_shared<Raw2JpegInfo>();
		info->srcAddr = raw.data();
		info->srcWidth = kWidth;
		info->srcHeight = kHeight;
		info->srcStride = kWidth * 5 / 4;
		info->srcSize = static_cast<int32_t>(raw.size());
		info->dstAddr = jpegs.back()->data();
		info->dstStride = static_cast<int32_t>(jpegs.back()->size());
		info->bufSize = static_cast<int32_t>(jpegs.back()->size());
		info->pCameraMetadata = e2e::Metadata();
		info->frameNum = frameNum;
		info->jpegWidth = kWidth;
		info->jpegHeight = kHeight;
		// The destination is described as a blob: its whole byte size as the width, in a single
		// row.
		info->dstWidth = static_cast<int32_t>(jpegs.back()->size());
		info->dstHeight = 1;
		info->callback = [arrivals](int n) { arrivals->Add(n); };
		ASSERT_EQ(client->Process(info), 0) << frameNum;
	}
	ASSERT_TRUE(arrivals->WaitFor(3));
	EXPECT_EQ(arrivals->Sorted(), (Pairs{ { 2, -1 }, { 5, -1 }, { 9, -1 } }));
	client->Destroy();

	for (const auto& jpeg : jpegs) {
		// The completion carries only the frame number: the buffer's blob
		// trailer gives the JPEG's size, as on a device.
		rp::CameraBlob blob;
		// Copied out rather than cast, since the trailer's position in the byte buffer need not
		// suit the struct's alignment.
		std::memcpy(&blob, jpeg->data() + jpeg->size() - sizeof(blob), sizeof(blob));
		EXPECT_EQ(blob.blobId, rp::kCameraBlobIdJpeg);
		// Fatal checks, because the size is used as an index just below: it must reach past the
		// end marker's two bytes and stop before the trailer.
		ASSERT_GT(blob.blobSizeBytes, 4u);
		ASSERT_LE(blob.blobSizeBytes, jpeg->size() - sizeof(blob));
		EXPECT_EQ(jpeg->data()[blob.blobSizeBytes - 2], 0xff);
		EXPECT_EQ(jpeg->data()[blob.blobSizeBytes - 1], 0xd9);
		e2e::Planes decoded;
		// The stream's own markers bound it; the decoder reads no further.
		ASSERT_TRUE(e2e::DecodeJpeg(jpeg->data(), jpeg->size(), &decoded));
		EXPECT_EQ(decoded.width, kWidth);
		EXPECT_EQ(decoded.height, kHeight);
		// JPEG is lossy, so the planes are compared by PSNR with a floor and not for equality.
		EXPECT_GE(e2e::Psnr(decoded.y, source.y), 30.0);
		EXPECT_GE(e2e::Psnr(decoded.u, source.u), 30.0);
		EXPECT_GE(e2e::Psnr(decoded.v, source.v), 30.0);
	}
}

TEST(AsyncEndToEnd, OfflineIfeWritesBothOutputsBeforeEachCompletion)
{
	constexpr int32_t kWidth = 320;
	constexpr int32_t kHeight = 240;
	e2e::Registered raw(kWidth * kHeight * 5 / 4, kWidth * 5 / 4, kHeight);
	std::vector<uint8_t> packed = e2e::SceneRaw10(kWidth, kHeight);
	std::memcpy(raw.data(), packed.data(), packed.size());
	std::vector<uint8_t> nv21 = e2e::BayerToNv21(raw, kWidth, kHeight);
	ASSERT_FALSE(nv21.empty());
	e2e::Planes reference = e2e::FromNv21(nv21.data(), kWidth, kHeight);

	std::shared_ptr<IFEClient> client = GetResourcePool()->CreateIFEClient();
	ASSERT_NE(client, nullptr);
	client->Init();
	auto arrivals = std::make_shared<e2e::Arrivals>();
	// Each completion checks, on the engine's thread, that its outputs are
	// already written.
	struct Outputs {
		std::unique_ptr<e2e::Registered> full, small;
		// Atomic because the completion sets it on the engine's thread and the test's thread reads
		// it.
		std::atomic<bool> writtenAtCompletion{ false };
	};
	std::vector<std::unique_ptr<Outputs>> requests;
	for (int frameNum : { 100, 101, 102 }) {
		auto out = std::make_unique<Outputs>();
		out->full = std::make_unique<e2e::Registered>(kWidth * kHeight * 3 / 2, kWidth,
							      kHeight, kFill);
		// Half the size each way is a quarter of the pixels: 160 * 120 * 3 / 2 = 320 * 240 * 3 / 8
		// = 28800 bytes.
		out->small = std::make_unique<e2e::Registered>(kWidth * kHeight * 3 / 8, kWidth / 2,
							       kHeight / 2, kFill);
		auto info = std::make_shared<IfeProcInfo>();
		info->width = kWidth;
		info->height = kHeight;
		info->stride = kWidth * 5 / 4;
		info->addr = raw.data();
		IfeOutputInfo a{}, b{};
		a.width = kWidth;
		a.height = kHeight;
		a.addr = out->full->data();
		b.width = kWidth / 2;
		b.height = kHeight / 2;
		b.addr = out->small->data();
		info->outputs = { a, b };
		info->pCameraMetadata = e2e::Metadata();
		info->frameNum = frameNum;
		// Taken before `out` is moved into `requests`. The move hands over ownership but leaves
		// the object in place, so the callback's pointer stays valid.
		Outputs* o = out.get();
		info->callback = [arrivals, o](int n) {
			// The flag is stored before the arrival is added, so once the wait below has seen all
			// three arrivals, the flags are set too.
			o->writtenAtCompletion = !AllFill(*o->full) && !AllFill(*o->small);
			arrivals->Add(n);
		};
		requests.push_back(std::move(out));
		ASSERT_EQ(client->process(info), 0) << frameNum;
	}
	ASSERT_TRUE(arrivals->WaitFor(3));
	EXPECT_EQ(arrivals->Sorted(), (Pairs{ { 100, -1 }, { 101, -1 }, { 102, -1 } }));
	client->Destroy();
	for (const auto& out : requests) {
		EXPECT_TRUE(out->writtenAtCompletion);
		// The full-size output is the Bayer to YUV picture, in NV12.
		e2e::Planes full = e2e::FromNv12(out->full->data(), kWidth, kHeight);
		// No lossy coding lies between the two, so the planes must be equal. Both pictures are
		// split into planes first, which removes the difference in chroma order between NV12 and
		// NV21.
		EXPECT_EQ(full.y, reference.y);
		EXPECT_EQ(full.u, reference.u);
		EXPECT_EQ(full.v, reference.v);
	}
}

TEST(AsyncEndToEnd, IpeStreamingCompletesEveryFrameWithItsNumber)
{
	constexpr int32_t kWidth = 320;
	constexpr int32_t kHeight = 180;
	e2e::Registered src(kWidth * kHeight * 3 / 2, kWidth, kHeight);
	// The values climb by 1 or 2 (0, 1, 2, 4, 5, 7) and wrap at 256. Neighbouring rows differ by
	// 320 * 7 / 5 = 448, which is 192 after wrapping, so a picture shifted by one row is noticed.
	for (size_t i = 0; i < src.size(); i++)
		src.data()[i] = static_cast<uint8_t>(i * 7 / 5);

	// The test owns the returned instance. The buffers in `outputs` are declared later and so
	// destroyed before it, which is why the client is stopped explicitly below.
	std::unique_ptr<IPEStreamingClient> client(GetIPEStreamingClientInstance());
	ASSERT_NE(client, nullptr);
	client->Init(0, "e2e");
	auto arrivals = std::make_shared<e2e::Arrivals>();
	std::vector<std::unique_ptr<e2e::Registered>> outputs;
	Pairs want;
	for (int frameNum = 1; frameNum <= 8; frameNum++) {
		outputs.push_back(std::make_unique<e2e::Registered>(kWidth * kHeight * 3 / 2,
								    kWidth, kHeight, kFill));
		auto info = std::make_shared<IPEStreamingInfo>();
		// All eight requests read the same source, and each writes to an output of its own.
		info->src = { src.data(), kWidth, kHeight, kWidth, 0x11, 0, {} };
		info->dst = { outputs.back()->data(), kWidth, kHeight, kWidth, 0x11, 0, {} };
		info->pCameraMetadata = e2e::Metadata();
		info->frameNum = frameNum;
		info->callback = [arrivals](int n) { arrivals->Add(n); };
		want.emplace_back(frameNum, -1);
		ASSERT_EQ(client->Process(info), 0) << frameNum;
	}
	ASSERT_TRUE(arrivals->WaitFor(want.size()));
	EXPECT_EQ(arrivals->Sorted(), want);
	client->Stop();
	// Same size and order in and out: the engine copies the picture.
	for (const auto& out : outputs)
		EXPECT_EQ(out->bytes(), src.bytes());
}

} // namespace
