/*
 * Each step here builds a result, skips if its input is absent, calls one client synchronously
 * under a stopwatch, and saves the output only after the call has succeeded. The Bayer and NV12
 * steps also store their image as the context's base, which the scaling, flipping, encoding and
 * balancing steps read, so one of those two has to succeed first. The later steps write to a new
 * image or a copy and leave the base unchanged for one another. Failures are reported through the
 * returned result, with the client's status in the text where it gave one.
 */
#include <cstring>
#include <memory>

#include "GreyCast.h"
#include "Steps.h"
#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/JpegClient.h"
#include "resourcepool/MLAWBClient.h"
#include "resourcepool/Raw2yuvClientController.h"
#include "resourcepool/ResourcePool.h"

namespace demo {
namespace {

std::string OneDecimal(double value)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%.1f", value);
	return text;
}

// What the balance did to the greys, measured: on the test scene its grey
// patches; on a user's image, of unknown content, its nearly grey pixels.
std::string ResidualCast(const Context& context, const YuvImage& before, const YuvImage& after)
{
	const int32_t w = after.width, h = after.height;
	// Only the synthetic scene has grey patches at known places, and they are located from the
	// image's own size. Both images are measured with the same w and h, so `before` must be as
	// large as `after`.
	if (context.options.input == InputKind::Synthetic) {
		std::vector<Region> patches = GreyPatchRegions(w, h);
		return "grey patches: R, G, B at most " +
		       OneDecimal(WorstSpread(after.buffer->data(), w, h, patches)) + " apart (" +
		       OneDecimal(WorstSpread(before.buffer->data(), w, h, patches)) + " before)";
	}
	MeanColour was = MeanOfNearGreys(before.buffer->data(), w, h);
	MeanColour is = MeanOfNearGreys(after.buffer->data(), w, h);
	// Without this check a mean over no pixels would be reported as a measured cast.
	if (is.pixels == 0 || was.pixels == 0)
		return "no nearly grey pixels to measure the cast on";
	return "nearly grey pixels: mean R, G, B " + OneDecimal(is.Spread()) + " apart (" +
	       OneDecimal(was.Spread()) + " before)";
}

std::string Size(int32_t width, int32_t height)
{
	return std::to_string(width) + "x" + std::to_string(height);
}

// Half size, kept even for the chroma planes.
int32_t Half(int32_t side)
{
	// The division binds tighter than the mask: 1082 gives 541, then 540. A side of 2 or 3 gives
	// 0, which the caller has to reject.
	return side / 2 & ~1;
}

// A request of `src` into NV21 `dst`, for the kinds whose records
// describe both images the same way.
template <typename Info>
Info ImageRequest(Context& context, const YuvImage& src, int32_t srcFormat, const YuvImage& dst)
{
	// Value-initialised, so fields not set below are zero rather than indeterminate.
	Info info{};
	info.srcAddr = src.buffer->data();
	info.srcWidth = src.width;
	info.srcHeight = src.height;
	// The stride equals the width for both images, so their rows must be stored without padding.
	info.srcStride = src.width;
	info.srcFormat = srcFormat;
	info.dstAddr = dst.buffer->data();
	info.dstWidth = dst.width;
	info.dstHeight = dst.height;
	info.dstStride = dst.width;
	info.dstFormat = rp::kYuvFormatNv21;
	info.pCameraMetadata = context.metadata;
	return info;
}

// One IPE reprocess call, timed, into `dst`.
bool RunReproc(Context& context, const YuvImage& src, int32_t srcFormat, const YuvImage& dst,
	       StepResult* result)
{
	// The client is created for this one call. On failure the reason is already in `result`, so
	// callers return it as it stands.
	std::shared_ptr<IPEReprocClient> client = GetResourcePool()->CreateIPEReprocClient();
	if (!client) {
		*result = Fail(*result, "the pool gave no client");
		return false;
	}
	client->Init(0, "rp_demo");
	IPEReprocInfo info = ImageRequest<IPEReprocInfo>(context, src, srcFormat, dst);
	// Started after Init and read before Stop, so the time covers Process alone.
	Stopwatch clock;
	int status = client->Process(&info);
	result->milliseconds = clock.Milliseconds();
	// Stopped before the status is looked at, so a failed call stops the client too.
	client->Stop();
	if (status != 0) {
		*result = Fail(*result, "Process returned " + std::to_string(status));
		return false;
	}
	// A zero status alone is not taken as success; the output is also checked for having been
	// written.
	if (Unwritten(dst)) {
		*result = Fail(*result, "the engine left the output unwritten");
		return false;
	}
	return true;
}

// The image the YUV steps start from, and its picture (the result's last
// file), which the report shows beside the pictures those steps change.
void SetBase(Context& context, YuvImage image, const StepResult& made)
{
	// The list of files must not be empty, since back() on an empty vector is undefined. Both
	// callers come here only after SaveYuv returned true.
	context.base = std::move(image);
	context.basePicture = made.files.back();
}

StepResult FlipMirrorStep(Context& context, const char* step, const char* what, int32_t rotation)
{
	StepResult result = NewResult(step, "JpegClient::FlipMirror");
	if (!context.HasBase())
		return Skip(result, "no YUV image to work on");
	result.inputPicture = context.basePicture;
	// The client changes the pixels in place, so it gets a copy; working on the base itself would
	// hand later steps a flipped image.
	YuvImage image = CopyOf(context.base);
	FlipMirrorInfo info{};
	info.rotation = rotation;
	// On for both the mirror and the flip step; `rotation` is the only field that tells the two
	// requests apart.
	info.flipMirror = rp::kFlipMirrorOn;
	info.width = static_cast<uint32_t>(image.width);
	info.height = static_cast<uint32_t>(image.height);
	info.stride = static_cast<uint32_t>(image.width);
	info.scanline = static_cast<uint32_t>(image.height);
	info.addr = image.buffer->data();
	info.bufSize = static_cast<uint32_t>(image.buffer->size());
	Stopwatch clock;
	int status = context.jpeg->FlipMirror(&info);
	result.milliseconds = clock.Milliseconds();
	if (status != 0)
		return Fail(result, "FlipMirror returned " + std::to_string(status));
	result.note = std::string("in place, rotation ") + std::to_string(rotation);
	SaveYuv(context, image, what, &result);
	return result;
}

} // namespace

StepResult BayerToYuvStep(Context& context)
{
	StepResult result = NewResult("Bayer to YUV (demosaic)", "Raw2yuvClientController");
	if (!context.HasRaw())
		return Skip(result, "needs a RAW input");
	const Raw10Image& raw = context.input.raw;
	std::shared_ptr<Raw2yuvClientController> client = GetResourcePool()->CreateRaw2yuvClient();
	if (!client)
		return Fail(result, "the pool gave no client");
	client->Init();

	YuvImage out = NewOutput(raw.width, raw.height);
	// The client reads its fields at fixed offsets of a larger record of
	// the caller's; the rest stays zero.
	auto info = std::make_unique<Raw2yuvInfo>();
	std::memset(info.get(), 0, sizeof(Raw2yuvInfo));
	// The RAW stride comes from Raw10Image::Stride, since packed 10-bit rows take more bytes than
	// they have pixels; the NV21 stride below is simply the width.
	info->raw = { raw.width, raw.height, Raw10Image::Stride(raw.width), rp::kRawFormatMipi10,
		      raw.buffer->data() };
	info->yuv = { out.width, out.height, out.width, rp::kYuvFormatNv21, out.buffer->data() };
	info->metabuffer = context.metadata;
	Stopwatch clock;
	int status = client->process(info.get());
	result.milliseconds = clock.Milliseconds();
	// Comes before both checks, so the client is shut down whether or not process succeeded.
	client->Deinit();
	if (status != 0)
		return Fail(result, "process returned " + std::to_string(status));
	if (Unwritten(out))
		return Fail(result, "the engine left the output unwritten");
	result.note = "RAW10 to NV21";
	// The image becomes the base only once it is saved, because the base also needs the name of
	// its picture for the report. `out` is moved from here and must not be used afterwards.
	if (SaveYuv(context, out, "bayer2yuv", &result))
		SetBase(context, std::move(out), result);
	return result;
}

StepResult ConvertNv12Step(Context& context)
{
	StepResult result = NewResult("IPE reprocess, NV12 to NV21", "IPEReprocClient");
	const YuvImage& src = context.input.nv12;
	YuvImage out = NewOutput(src.width, src.height);
	// RunReproc has already put the reason into `result`, so it is returned without a further
	// Fail.
	if (!RunReproc(context, src, rp::kYuvFormatNv12, out, &result))
		return result;
	result.note = "the YUV steps start from this";
	if (SaveYuv(context, out, "input_nv21", &result))
		SetBase(context, std::move(out), result);
	return result;
}

StepResult IpeReprocessStep(Context& context)
{
	StepResult result = NewResult("IPE reprocess, scale to half", "IPEReprocClient");
	if (!context.HasBase())
		return Skip(result, "no YUV image to work on");
	result.inputPicture = context.basePicture;
	YuvImage out = NewOutput(Half(context.base.width), Half(context.base.height));
	// Halving gives 0 for sides below 4, so 4 by 4 is the smallest base that is scaled, to 2 by 2.
	if (out.width < 2 || out.height < 2)
		return Skip(result, "image too small to scale down");
	if (!RunReproc(context, context.base, rp::kYuvFormatNv21, out, &result))
		return result;
	result.note =
		Size(context.base.width, context.base.height) + " to " + Size(out.width, out.height);
	SaveYuv(context, out, "ipe_reprocess", &result);
	return result;
}

StepResult MirrorStep(Context& context)
{
	return FlipMirrorStep(context, "Mirror (left to right)", "mirror", rp::kRotation0);
}

StepResult FlipStep(Context& context)
{
	return FlipMirrorStep(context, "Flip (top to bottom)", "flip", rp::kRotation90);
}

StepResult JpegEncodeStep(Context& context)
{
	StepResult result = NewResult("JPEG encode", "JpegClient::JpegEncode");
	if (!context.HasBase())
		return Skip(result, "no YUV image to work on");
	std::vector<uint8_t> jpeg;
	std::string error;
	Stopwatch clock;
	// Encodes the base at its own size straight into memory, so the measured time leaves out
	// writing the file.
	bool encoded = EncodeJpeg(context, context.base, context.base.width, context.base.height,
				  &jpeg, &error);
	result.milliseconds = clock.Milliseconds();
	if (!encoded)
		return Fail(result, error);
	result.note = std::to_string(jpeg.size()) + " bytes";
	SaveFile(context, ImageName("jpeg_encode", context.base.width, context.base.height, "jpg"),
		 jpeg.data(), jpeg.size(), &result);
	return result;
}

StepResult MlAwbStep(Context& context)
{
	StepResult result = NewResult("ML AWB (near-grey balance)", "MLAWBClient");
	if (!context.HasBase())
		return Skip(result, "no YUV image to work on");
	result.inputPicture = context.basePicture;
	// The unique_ptr takes ownership of the returned pointer and deletes the client on every
	// return below.
	std::unique_ptr<MLAWBClient> client(GetMLAWBClientInstance());
	if (!client)
		return Fail(result, "no client");
	client->Init(0, "rp_demo");
	const YuvImage& src = context.base;
	YuvImage out = NewOutput(src.width, src.height);
	MLAWBInfo info = ImageRequest<MLAWBInfo>(context, src, rp::kYuvFormatNv21, out);
	Stopwatch clock;
	int status = client->Process(&info);
	result.milliseconds = clock.Milliseconds();
	client->Stop();
	if (status != 0)
		return Fail(result, "Process returned " + std::to_string(status));
	if (Unwritten(out))
		return Fail(result, "the engine left the output unwritten");
	// `src` is the context's base, which the request names only as its source, so the cast before
	// and after can be compared once the client is done.
	result.note = ResidualCast(context, src, out);
	SaveYuv(context, out, "mlawb", &result);
	return result;
}

} // namespace demo
