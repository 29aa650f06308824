// What every step of a demo run works with: the input, the YUV image the
// YUV steps start from, the output folder, and the JPEG client that turns
// each YUV result into a picture anyone can open.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Arguments.h"
#include "HostBuffer.h"
#include "Input.h"
#include "Output.h"
#include "report/RunPictures.h"
#include "resourcepool/CallerFormats.h"

class JpegClient;

namespace demo {

struct Context {
	Context(const Options& o, const OutputDir& d, Input& i) : options(o), out(d), input(i) {}

	const Options& options;
	const OutputDir& out;
	Input& input;
	// Full-size NV21: the Bayer to YUV result, or the user's NV12
	// converted. Empty until a step has made it.
	YuvImage base;
	std::string basePicture; // the base image's picture in the output folder
	RunPictures pictures;    // what SaveFile wrote as pictures, for the report
	std::shared_ptr<JpegClient> jpeg;
	// Stands in for the camera's metadata buffer, which some clients
	// require and pass through to the engine unread.
	uint8_t metadata[256] = {};
	int32_t nextJpegFrame = 1;

	bool HasRaw() const { return input.raw.buffer != nullptr; }
	bool HasBase() const { return base.buffer != nullptr; }
};

class Stopwatch
{
public:
	Stopwatch() : mStart(std::chrono::steady_clock::now()) {}
	double Milliseconds() const
	{
		return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - mStart)
			.count();
	}

private:
	std::chrono::steady_clock::time_point mStart;
};

// A result for `step` through `client`, not yet run.
StepResult NewResult(const std::string& step, const std::string& client);
StepResult Fail(StepResult result, const std::string& why);
StepResult Skip(StepResult result, const std::string& why);

// A new NV21 image of the given size, every byte kUnwritten.
YuvImage NewOutput(int32_t width, int32_t height);
YuvImage CopyOf(const YuvImage& image);

// Encodes an NV21 image through the JPEG client; the JPEG is `jpegWidth`
// by `jpegHeight` (the engine scales). False, with the reason, on failure.
bool EncodeJpeg(Context& context, const YuvImage& nv21, int32_t jpegWidth, int32_t jpegHeight,
		std::vector<uint8_t>* jpeg, std::string* error);

// Writes an NV21 result as "<what>_<w>x<h>.nv21" and its picture as
// "<what>_<w>x<h>.jpg"; the names go into `result`. False (and `result`
// marked failed) when either cannot be written.
bool SaveYuv(Context& context, const YuvImage& nv21, const std::string& what, StepResult* result);

// Writes bytes as `name`; the name goes into `result`, and a picture's
// bytes into `context.pictures`.
bool SaveFile(Context& context, const std::string& name, const uint8_t* data, size_t size,
	      StepResult* result);

// The frame is still what it was filled with: the engine did not write it.
bool Unwritten(const YuvImage& image);

} // namespace demo
