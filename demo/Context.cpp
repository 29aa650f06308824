/*
 * Builds step results and carries images from engine buffers to the output folder. SaveYuv writes
 * an image's raw bytes, has EncodeJpeg compress the same image through the context's JPEG client,
 * then writes that picture too; both writes go through SaveFile. Failures come back as false plus
 * a reason, which SaveYuv and SaveFile put into the step's result.
 */
#include "Context.h"

#include <cstdio>
#include <cstring>

#include "resourcepool/JpegClient.h"

namespace demo {

StepResult NewResult(const std::string& step, const std::string& client)
{
	StepResult result;
	result.step = step;
	result.client = client;
	return result;
}

StepResult Fail(StepResult result, const std::string& why)
{
	result.outcome = Outcome::Failed;
	result.note = why;
	return result;
}

StepResult Skip(StepResult result, const std::string& why)
{
	result.outcome = Outcome::Skipped;
	result.note = why;
	return result;
}

YuvImage NewOutput(int32_t width, int32_t height)
{
	YuvImage image = YuvImage::Create(width, height);
	image.buffer->Fill(kUnwritten);
	return image;
}

YuvImage CopyOf(const YuvImage& image)
{
	// The copy is sized from width and height but the byte count comes from the source buffer, so
	// that buffer must hold no more than YuvImage::Bytes gives for its size.
	YuvImage copy = YuvImage::Create(image.width, image.height);
	std::memcpy(copy.buffer->data(), image.buffer->data(), image.buffer->size());
	return copy;
}

bool Unwritten(const YuvImage& image)
{
	return image.buffer->AllBytesAre(kUnwritten);
}

bool EncodeJpeg(Context& context, const YuvImage& nv21, int32_t jpegWidth, int32_t jpegHeight,
		std::vector<uint8_t>* jpeg, std::string* error)
{
	// Room for any JPEG of the image at the quality the engine uses.
	size_t capacity = static_cast<size_t>(jpegWidth) * jpegHeight * 3 / 2 + 65536;
	std::unique_ptr<HostBuffer> out = HostBuffer::Create(capacity);

	JpegEncodeInfo info{};
	info.srcWidth = nv21.width;
	info.srcHeight = nv21.height;
	info.srcFormat = rp::kYuvFormatNv21; // the client sends NV21 for anything but Y8
	info.pCameraMetadata = context.metadata;
	info.srcHandle = nv21.buffer->handle();
	info.dstHandle = out->handle();
	info.jpegWidth = jpegWidth;
	info.jpegHeight = jpegHeight;
	info.frameNum = context.nextJpegFrame++;
	// The output is described as one row of capacity bytes: for a 1920 by 1080 JPEG, 3110400 +
	// 65536 = 3175936.
	info.dstWidth = static_cast<int32_t>(capacity);
	info.dstHeight = 1;
	uint64_t bytes = 0;
	if (context.jpeg->JpegEncode(&info, &bytes) != 0) {
		*error = "the JPEG client reported a failed encode";
		return false;
	}
	// Checked before the copy below, which would read past the end of the buffer if the count
	// exceeded its capacity.
	if (bytes == 0 || bytes > capacity) {
		*error = "the JPEG client reported " + std::to_string(bytes) + " bytes";
		return false;
	}
	jpeg->assign(out->data(), out->data() + bytes);
	return true;
}

bool SaveFile(Context& context, const std::string& name, const uint8_t* data, size_t size,
	      StepResult* result)
{
	std::string error;
	if (!context.out.Write(name, data, size, &error)) {
		std::fprintf(stderr, "rp_demo: %s\n", error.c_str());
		*result = Fail(*result, error);
		return false;
	}
	// Reached only after a successful write, so a name that failed is not listed.
	result->files.push_back(name);
	context.pictures.Keep(name, data, size);
	return true;
}

bool SaveYuv(Context& context, const YuvImage& nv21, const std::string& what, StepResult* result)
{
	if (!SaveFile(context, ImageName(what, nv21.width, nv21.height, "nv21"),
		      nv21.buffer->data(), nv21.buffer->size(), result))
		return false;
	// The NV21 file is already written and listed here, and stays so if the preview fails.
	std::vector<uint8_t> jpeg;
	std::string error;
	if (!EncodeJpeg(context, nv21, nv21.width, nv21.height, &jpeg, &error)) {
		*result = Fail(*result, "preview: " + error);
		return false;
	}
	return SaveFile(context, ImageName(what, nv21.width, nv21.height, "jpg"), jpeg.data(),
			jpeg.size(), result);
}

} // namespace demo
