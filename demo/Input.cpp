#include "Input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "Scene.h"

namespace demo {
namespace {

// Checked before any buffer is made for it.
bool HasSize(const std::string& path, size_t expected, const std::string& geometry, std::string* error)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0) {
		*error = "cannot open '" + path + "': " + std::strerror(errno);
		return false;
	}
	if (!S_ISREG(st.st_mode)) {
		*error = "'" + path + "' is not a regular file";
		return false;
	}
	if (static_cast<size_t>(st.st_size) != expected) {
		*error = "'" + path + "' has " + std::to_string(st.st_size) + " bytes; " +
			 geometry + " needs exactly " + std::to_string(expected);
		return false;
	}
	return true;
}

bool ReadExactly(const std::string& path, size_t expected, uint8_t* out, std::string* error)
{
	FILE* file = std::fopen(path.c_str(), "rb");
	if (!file) {
		*error = "cannot open '" + path + "': " + std::strerror(errno);
		return false;
	}
	size_t got = std::fread(out, 1, expected, file);
	std::fclose(file);
	if (got != expected) {
		*error = "reading '" + path + "' stopped after " + std::to_string(got) + " bytes";
		return false;
	}
	return true;
}

std::string Geometry(const char* kind, int32_t width, int32_t height)
{
	return std::string(kind) + " " + std::to_string(width) + "x" + std::to_string(height);
}

} // namespace

bool LoadInput(const Options& options, Input* input, std::string* error)
{
	const int32_t w = options.width;
	const int32_t h = options.height;
	if (options.input == InputKind::Nv12) {
		if (!HasSize(options.file, YuvImage::Bytes(w, h), Geometry("NV12", w, h), error))
			return false;
		input->nv12 = YuvImage::Create(w, h);
		input->description = "NV12 " + std::to_string(w) + "x" + std::to_string(h) +
				     " from " + options.file;
		return ReadExactly(options.file, YuvImage::Bytes(w, h), input->nv12.buffer->data(),
				   error);
	}

	const int32_t stride = Raw10Image::Stride(w);
	const size_t bytes = static_cast<size_t>(stride) * h;
	if (options.input == InputKind::Raw10 &&
	    !HasSize(options.file, bytes, Geometry("RAW10", w, h), error))
		return false;
	input->raw.width = w;
	input->raw.height = h;
	input->raw.buffer = HostBuffer::Create(bytes, stride, h);
	if (options.input == InputKind::Raw10) {
		input->description = "RAW10 " + std::to_string(w) + "x" + std::to_string(h) +
				     " from " + options.file;
		return ReadExactly(options.file, bytes, input->raw.buffer->data(), error);
	}
	std::vector<uint8_t> packed = PackRaw10(MakeSceneBayer(w, h), w, h, stride);
	std::memcpy(input->raw.buffer->data(), packed.data(), packed.size());
	input->description = "synthetic scene, RAW10 " + std::to_string(w) + "x" +
			     std::to_string(h) + " (colour chart, ramps, fine detail, warm light)";
	return true;
}

} // namespace demo
