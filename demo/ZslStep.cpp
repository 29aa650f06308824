// Zero-shutter-lag capture on the host: the demo plays the camera, which
// keeps its last few preview frames in the frame holder; when the shutter
// is pressed the frame captured at that moment is found by its timestamp
// through the frame holder client, fetched by its frame number, and
// encoded.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Steps.h"
#include "frameholderstub/FrameHolderStub.h"
#include "resourcepool/ResourcePool.h"
#include "resourcepool/TBMHolderClient.h"

namespace demo {
namespace {

constexpr uint32_t kCamera = 0;
constexpr int kHeldFrames = 5;
constexpr uint32_t kFirstFrameNumber = 100;
constexpr uint64_t kFirstTimestampNs = 1'000'000'000;
constexpr uint64_t kFrameIntervalNs = 33'333'333;
// The shutter is pressed while the fourth held frame is exposed.
constexpr int kShutterFrame = 3;

// Marks frame `index` so that its picture shows which one was chosen:
// index + 1 white blocks along the top edge.
void Mark(YuvImage* frame, int index)
{
	const int32_t block = std::max(frame->height / 16, 2) & ~1;
	uint8_t* luma = frame->buffer->data();
	uint8_t* chroma = luma + static_cast<size_t>(frame->width) * frame->height;
	for (int b = 0; b <= index; b++) {
		int32_t x0 = block + b * 2 * block;
		if (x0 + block > frame->width)
			break;
		for (int32_t y = block / 2; y < block / 2 + block && y < frame->height; y++) {
			std::memset(luma + static_cast<size_t>(y) * frame->width + x0, 235, block);
			std::memset(chroma + static_cast<size_t>(y / 2) * frame->width + x0, 128,
				    block);
		}
	}
}

} // namespace

StepResult ZslSelectionStep(Context& context)
{
	StepResult result = NewResult("Zero-shutter-lag selection", "qv::TBMHolderClient");
	if (!context.HasBase())
		return Skip(result, "no YUV image to work on");

	// The camera's side: the frames it holds, each under its timestamp.
	std::vector<YuvImage> frames;
	std::vector<frameholderstub::HeldFrame> held;
	for (int i = 0; i < kHeldFrames; i++) {
		frames.push_back(CopyOf(context.base));
		Mark(&frames.back(), i);
	}
	for (int i = 0; i < kHeldFrames; i++)
		held.push_back({ &frames[i], kFirstFrameNumber + i,
				 kFirstTimestampNs + i * kFrameIntervalNs });
	frameholderstub::Reset();
	frameholderstub::SetFrames(kCamera, held);

	std::shared_ptr<qv::TBMHolderClient> holder = GetResourcePool()->CreateTBMHolderClient();
	if (!holder)
		return Fail(result, "the pool gave no client");
	const uint64_t shutter = kFirstTimestampNs + kShutterFrame * kFrameIntervalNs;
	void* found[1] = {};
	unsigned int frameNumbers[1] = {};
	void* fetched[1] = {};
	Stopwatch clock;
	int status = holder->FindAndGetTarget(kCamera, shutter, 1, found, frameNumbers, 0, nullptr);
	int fetchStatus = status == 0 ? holder->GetTarget(static_cast<int>(frameNumbers[0]),
							  fetched, kCamera, 1, 0)
				      : -1;
	result.milliseconds = clock.Milliseconds();
	if (status != 0)
		return Fail(result, "FindAndGetTarget returned " + std::to_string(status));
	if (fetchStatus != 0)
		return Fail(result, "GetTarget returned " + std::to_string(fetchStatus));
	if (found[0] != fetched[0] || found[0] != &frames[kShutterFrame])
		return Fail(result, "the frame holder handed out another frame than the shutter's");

	const YuvImage& chosen = *static_cast<const YuvImage*>(found[0]);
	std::vector<uint8_t> jpeg;
	std::string error;
	if (!EncodeJpeg(context, chosen, chosen.width, chosen.height, &jpeg, &error))
		return Fail(result, error);
	result.note = "frame " + std::to_string(frameNumbers[0]) + " of " +
		      std::to_string(kFirstFrameNumber) + ".." +
		      std::to_string(kFirstFrameNumber + kHeldFrames - 1) +
		      " (shutter at t=" + std::to_string(shutter / 1000000) + " ms)";
	SaveFile(context,
		 ImageName("zsl_frame" + std::to_string(frameNumbers[0]), chosen.width,
			   chosen.height, "jpg"),
		 jpeg.data(), jpeg.size(), &result);
	return result;
}

} // namespace demo
