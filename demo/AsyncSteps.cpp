/*
 * Runs four asynchronous clients on the demo's images: RAW unpack, RAW to JPEG, offline IFE and
 * IPE streaming. Each step skips itself when its input is absent, gets and initialises a client,
 * prepares output buffers and requests, and hands submission and shutdown to RunRequests.
 * Completions come back through callbacks into a shared Completions object, which RunRequests
 * waits on. Only then does the step inspect its buffers, write the files and put the completions
 * into the result's note.
 */
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Completions.h"
#include "Steps.h"
#include "resourcepool/IFEClient.h"
#include "resourcepool/IPEStreamingClient.h"
#include "resourcepool/Raw2JpegClient.h"
#include "resourcepool/RawUnpackClient.h"
#include "resourcepool/ResourcePool.h"

namespace demo {
namespace {

constexpr int kStreamingFrames = 3;

// A side scaled by num/den, kept even and at least 2.
int32_t Scaled(int32_t side, int num, int den)
{
	// The & binds more loosely than the arithmetic, so it clears the lowest bit of the finished
	// quotient: 500 * 2 / 3 is 333 and becomes 332. A side of 2 scaled by 1/4 gives 0 and is
	// raised to 2.
	return std::max(2, side * num / den & ~1);
}

// An NV12 result, written as it is, with its picture made from an NV21
// copy (the JPEG client reads NV21).
bool SaveNv12(Context& context, const YuvImage& nv12, const std::string& what, StepResult* result)
{
	if (!SaveFile(context, ImageName(what, nv12.width, nv12.height, "nv12"),
		      nv12.buffer->data(), nv12.buffer->size(), result))
		return false;
	// The bytes are swapped in a copy, so the NV12 image that was just written to disk stays as
	// the engine left it.
	YuvImage nv21 = CopyOf(nv12);
	uint8_t* chroma = nv21.buffer->data() + static_cast<size_t>(nv21.width) * nv21.height;
	size_t chromaBytes = nv21.buffer->size() - static_cast<size_t>(nv21.width) * nv21.height;
	// Each pair trades places, U,V becoming V,U. Testing i + 1 keeps the second byte of the pair
	// inside the plane.
	for (size_t i = 0; i + 1 < chromaBytes; i += 2)
		std::swap(chroma[i], chroma[i + 1]);
	std::vector<uint8_t> jpeg;
	std::string error;
	if (!EncodeJpeg(context, nv21, nv21.width, nv21.height, &jpeg, &error)) {
		*result = Fail(*result, "preview: " + error);
		return false;
	}
	return SaveFile(context, ImageName(what, nv12.width, nv12.height, "jpg"), jpeg.data(),
			jpeg.size(), result);
}

// The RAW input, as the records of the RAW kinds describe their source.
template <typename Info>
void DescribeRawSource(Info& info, const Raw10Image& raw)
{
	// The record holds a bare pointer into the input's buffer, so that buffer must outlive the
	// request.
	info.srcAddr = raw.buffer->data();
	info.srcWidth = raw.width;
	info.srcHeight = raw.height;
	info.srcStride = Raw10Image::Stride(raw.width);
	info.srcFormat = rp::kRawFormatMipi10;
	info.srcSize = static_cast<int32_t>(raw.buffer->size());
}

// A submission's status, counted as a request in flight when the client
// took it: the report compares the count with the trace's slices.
int Taken(int status, StepResult* result)
{
	if (status == 0)
		result->asyncRequests++;
	return status;
}

// Waits for `count` completions; false (and `result` failed) when they
// do not all come.
bool AwaitCompletions(const Completions& completions, size_t count, StepResult* result)
{
	// WaitFor returns true as soon as at least `count` completions are in; more than that is no
	// failure here.
	if (const_cast<Completions&>(completions).WaitFor(count, kCompletionTimeout))
		return true;
	*result = Fail(*result, std::to_string(completions.Arrivals().size()) + " of " +
					std::to_string(count) + " completions arrived");
	return false;
}

// Submits a step's requests through `submit`, waits for `count`
// completions and ends the client through `end`, timed from the first
// submission. False, with `result` failed, when `call` refused a request
// or a completion did not come.
bool RunRequests(StepResult* result, const std::string& call, const Completions& completions,
		 size_t count, const std::function<int()>& submit, const std::function<void()>& end)
{
	Stopwatch clock;
	int status = submit();
	// After a refusal there is no wait, since the full count could not arrive and the step would
	// sit out the whole timeout.
	bool arrived = status == 0 && AwaitCompletions(completions, count, result);
	result->milliseconds = clock.Milliseconds();
	// The client is ended on every path, including refusal and timeout, and before the caller
	// reads or frees its buffers. The clock was read first, so shutdown is not part of the
	// reported time.
	end();
	if (status != 0) {
		*result = Fail(*result, call + " returned " + std::to_string(status));
		return false;
	}
	return arrived;
}

} // namespace

StepResult RawUnpackStep(Context& context)
{
	StepResult result = NewResult("RAW unpack (10 to 16 bit)", "RawUnpackClient");
	// The checks come before any client is created, so a skipped step submits nothing and has
	// nothing to shut down.
	if (!context.HasRaw())
		return Skip(result, "needs a RAW input");
	std::shared_ptr<RawUnpackClient> client = GetResourcePool()->CreateRawUnpackClient();
	if (!client)
		return Fail(result, "the pool gave no client");
	client->Init(0, "rp_demo");

	const Raw10Image& raw = context.input.raw;
	// Each unpacked pixel takes two bytes: a 1920 pixel row becomes 3840 bytes, and 1080 rows take
	// 8294400.
	const int32_t dstStride = raw.width * 2;
	std::unique_ptr<HostBuffer> out =
		HostBuffer::Create(static_cast<size_t>(dstStride) * raw.height, dstStride, raw.height);
	// The fill must come before the submission, because the check after the run looks for a buffer
	// that still holds nothing but this byte.
	out->Fill(kUnwritten);
	auto completions = std::make_shared<Completions>();
	auto info = std::make_shared<RawUnpackInfo>();
	DescribeRawSource(*info, raw);
	info->dstAddr = out->data();
	info->dstStride = dstStride;
	info->dstFormat = rp::kUnpackFormatPlain16;
	info->bufSize = static_cast<int32_t>(out->size());
	info->pCameraMetadata = context.metadata;
	info->frameNum = 7;
	info->bufferIndex = 0;
	// The callback holds its own reference to the collector, so a completion that comes after a
	// timeout, when the step has returned, still has a live object to report to.
	info->callback = [completions](int frameNum, int bufferIndex) {
		completions->Arrived(frameNum, bufferIndex);
	};

	if (!RunRequests(
		    &result, "Process", *completions, 1,
		    [&] { return Taken(client->Process(info), &result); }, [&] { client->Destroy(); }))
		return result;
	// This fails only when every byte is untouched; a partly written output passes.
	if (out->AllBytesAre(kUnwritten))
		return Fail(result, "the engine left the output unwritten");
	result.note = "completion: " + completions->Describe();
	SaveFile(context, ImageName("raw_unpack", raw.width, raw.height, "raw16le"), out->data(),
		 out->size(), &result);
	return result;
}

StepResult RawToJpegStep(Context& context)
{
	StepResult result = NewResult("RAW to JPEG", "Raw2JpegClient");
	if (!context.HasRaw())
		return Skip(result, "needs a RAW input");
	std::shared_ptr<Raw2JpegClient> client = GetResourcePool()->CreateRaw2JpegClient();
	if (!client)
		return Fail(result, "the pool gave no client");
	client->Init(0, "rp_demo");

	const Raw10Image& raw = context.input.raw;
	// One and a half bytes per pixel plus 64 KiB: a 1920x1080 frame gets 3110400 + 65536 = 3175936
	// bytes. The record describes this space as a single row, with the capacity as its width and a
	// height of 1.
	const size_t capacity = static_cast<size_t>(raw.width) * raw.height * 3 / 2 + 65536;
	// The buffer starts zeroed and is not filled with kUnwritten; the marker tests below tell
	// whether a JPEG was written.
	std::unique_ptr<HostBuffer> out = HostBuffer::Create(capacity);
	auto completions = std::make_shared<Completions>();
	auto info = std::make_shared<Raw2JpegInfo>();
	DescribeRawSource(*info, raw);
	info->dstAddr = out->data();
	info->dstStride = static_cast<int32_t>(capacity);
	info->bufSize = static_cast<int32_t>(capacity);
	info->pCameraMetadata = context.metadata;
	info->frameNum = 11;
	info->jpegWidth = raw.width;
	info->jpegHeight = raw.height;
	info->dstWidth = static_cast<int32_t>(capacity);
	info->dstHeight = 1;
	info->callback = [completions](int frameNum) { completions->Arrived(frameNum); };

	if (!RunRequests(
		    &result, "Process", *completions, 1,
		    [&] { return Taken(client->Process(info), &result); }, [&] { client->Destroy(); }))
		return result;
	// The completion carries no byte count; a JPEG ends at its EOI marker.
	const uint8_t* begin = out->data();
	const uint8_t eoi[2] = { 0xff, 0xd9 };
	// The search finds the first end marker and returns its start, or the end of the buffer when
	// there is none. The two marker bytes belong to the file, so a marker at offset 1000 means
	// 1002 bytes.
	const uint8_t* end = std::search(begin, begin + capacity, eoi, eoi + 2);
	if (begin[0] != 0xff || begin[1] != 0xd8 || end == begin + capacity)
		return Fail(result, "no JPEG in the output buffer");
	size_t bytes = static_cast<size_t>(end - begin) + 2;
	result.note =
		"completion: " + completions->Describe() + ", " + std::to_string(bytes) + " bytes";
	SaveFile(context, ImageName("raw2jpeg", raw.width, raw.height, "jpg"), begin, bytes, &result);
	return result;
}

StepResult OfflineIfeStep(Context& context)
{
	StepResult result = NewResult("Offline IFE, two outputs", "IFEClient");
	if (!context.HasRaw())
		return Skip(result, "needs a RAW input");
	std::shared_ptr<IFEClient> client = GetResourcePool()->CreateIFEClient();
	if (!client)
		return Fail(result, "the pool gave no client");
	client->Init();

	const Raw10Image& raw = context.input.raw;
	YuvImage full = NewOutput(raw.width, raw.height);
	// A quarter of each side: 1920x1080 gives 480x270. Both outputs come from one request, so the
	// step waits for one completion, not two.
	YuvImage small = NewOutput(Scaled(raw.width, 1, 4), Scaled(raw.height, 1, 4));
	auto completions = std::make_shared<Completions>();
	auto info = std::make_shared<IfeProcInfo>();
	info->width = raw.width;
	info->height = raw.height;
	info->stride = Raw10Image::Stride(raw.width);
	info->addr = raw.buffer->data();
	IfeOutputInfo fullOut{};
	fullOut.width = full.width;
	fullOut.height = full.height;
	fullOut.addr = full.buffer->data();
	IfeOutputInfo smallOut{};
	smallOut.width = small.width;
	smallOut.height = small.height;
	smallOut.addr = small.buffer->data();
	info->outputs = { fullOut, smallOut };
	info->pCameraMetadata = context.metadata;
	info->frameNum = 21;
	info->callback = [completions](int frameNum) { completions->Arrived(frameNum); };

	if (!RunRequests(
		    &result, "process", *completions, 1,
		    [&] { return Taken(client->process(info), &result); }, [&] { client->Destroy(); }))
		return result;
	// One completion covers both outputs, so each buffer is tested for itself.
	if (Unwritten(full) || Unwritten(small))
		return Fail(result, "the engine left an output unwritten");
	result.note = "completion: " + completions->Describe();
	// SaveNv12 has already marked `result` as failed when it returns false, so the small image is
	// then left out and the result returned as it is.
	if (SaveNv12(context, full, "ife_full", &result))
		SaveNv12(context, small, "ife_small", &result);
	return result;
}

StepResult IpeStreamingStep(Context& context)
{
	StepResult result = NewResult("IPE streaming, 3 frames", "IPEStreamingClient");
	if (!context.HasBase())
		return Skip(result, "no YUV image to work on");
	// The unique_ptr takes over the raw pointer and deletes the client on every return from here
	// on.
	std::unique_ptr<IPEStreamingClient> client(GetIPEStreamingClientInstance());
	if (!client)
		return Fail(result, "no client");
	client->Init(0, "rp_demo");

	const YuvImage& src = context.base;
	auto completions = std::make_shared<Completions>();
	std::vector<YuvImage> outputs;
	std::vector<std::shared_ptr<IPEStreamingInfo>> requests;
	for (int i = 0; i < kStreamingFrames; i++) {
		// Two thirds of each side: 1920x1080 gives 1280x720. Every frame has its own output, while
		// all of them read the same source image.
		outputs.push_back(NewOutput(Scaled(src.width, 2, 3), Scaled(src.height, 2, 3)));
		auto info = std::make_shared<IPEStreamingInfo>();
		info->src.addr = src.buffer->data();
		info->src.width = src.width;
		info->src.height = src.height;
		info->src.stride = src.width;
		info->src.format = rp::kYuvFormatNv21;
		// The pixels live in a heap buffer owned through a unique_ptr, so this address stays valid
		// when a later push_back moves the YuvImage objects.
		info->dst.addr = outputs.back().buffer->data();
		info->dst.width = outputs.back().width;
		info->dst.height = outputs.back().height;
		info->dst.stride = outputs.back().width;
		info->dst.format = rp::kYuvFormatNv21;
		info->pCameraMetadata = context.metadata;
		// Frame numbers run from 1 to 3, which lets the note show the order in which the
		// completions came.
		info->frameNum = i + 1;
		info->callback = [completions](int frameNum) { completions->Arrived(frameNum); };
		requests.push_back(info);
	}

	// All requests are built before the first is sent, so they follow each other without setup
	// work between them. The first refusal stops the rest and becomes the status of the whole run.
	auto submitAll = [&] {
		int status = 0;
		for (const auto& info : requests)
			if (status == 0)
				status = Taken(client->Process(info), &result);
		return status;
	};
	if (!RunRequests(&result, "Process", *completions, requests.size(), submitAll,
			 [&] { client->Stop(); }))
		return result;
	for (const YuvImage& out : outputs)
		if (Unwritten(out))
			return Fail(result, "the engine left an output unwritten");
	result.note = "completions: " + completions->Describe();
	// Every output was checked above, but only the last frame is saved, which is enough to show
	// the picture.
	SaveYuv(context, outputs.back(), "ipe_streaming", &result);
	return result;
}

} // namespace demo
