/*
 * Fills an Input from a raw NV12 or RAW10 file, or from a generated scene packed as RAW10. For a
 * file, the descriptor is opened and its size checked first, then the buffer is made, and the same
 * descriptor is read into it. The helpers report failure through the shared error string, and
 * LoadInput passes their result on.
 */
#include "Input.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileDescriptor.h"
#include "Scene.h"

namespace demo {
namespace {

// Opens the input once and checks what was opened, not the path: a file
// swapped in between a check by path and the open cannot slip past. Not
// blocking, so that a FIFO is refused rather than waited on. Checked before
// any buffer is made for it.
FileDescriptor OpenSized(const std::string& path, size_t expected, const std::string& geometry,
			 std::string* error)
{
	// O_NOCTTY keeps a terminal named as the input from becoming the process's controlling
	// terminal.
	FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
	if (!file.valid()) {
		*error = "cannot open '" + path + "': " + std::strerror(errno);
		return file;
	}
	struct stat st;
	if (fstat(file.get(), &st) != 0) {
		*error = "cannot open '" + path + "': " + std::strerror(errno);
		return FileDescriptor();
	}
	if (!S_ISREG(st.st_mode)) {
		*error = "'" + path + "' is not a regular file";
		return FileDescriptor();
	}
	// The size must match exactly, since the expected count comes from the width and height in the
	// options and nothing in the file is consulted for them.
	if (static_cast<size_t>(st.st_size) != expected) {
		*error = "'" + path + "' has " + std::to_string(st.st_size) + " bytes; " +
			 geometry + " needs exactly " + std::to_string(expected);
		return FileDescriptor();
	}
	return file;
}

bool ReadExactly(const FileDescriptor& file, const std::string& path, size_t expected, uint8_t* out,
		 std::string* error)
{
	size_t got = 0;
	// read may return fewer bytes than asked, so each round continues at out + got; an interrupted
	// call is repeated with got unchanged.
	while (got < expected) {
		const ssize_t n = read(file.get(), out + got, expected - got);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			*error = "reading '" + path + "' failed after " + std::to_string(got) +
				 " bytes: " + std::strerror(errno);
			return false;
		}
		// End of file before the expected count, possible if the file shrank after its size was
		// checked; the test below the loop turns it into an error.
		if (n == 0)
			break;
		got += static_cast<size_t>(n);
	}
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

// After a false return the input may already hold a description and a partly filled buffer, so it
// must not be used.
bool LoadInput(const Options& options, Input* input, std::string* error)
{
	const int32_t w = options.width;
	const int32_t h = options.height;
	if (options.input == InputKind::Nv12) {
		FileDescriptor file =
			OpenSized(options.file, YuvImage::Bytes(w, h), Geometry("NV12", w, h), error);
		if (!file.valid())
			return false;
		input->nv12 = YuvImage::Create(w, h);
		input->description = "NV12 " + std::to_string(w) + "x" + std::to_string(h) +
				     " from " + options.file;
		return ReadExactly(file, options.file, YuvImage::Bytes(w, h),
				   input->nv12.buffer->data(), error);
	}

	const int32_t stride = Raw10Image::Stride(w);
	// Widened before multiplying, so the product is not computed in 32 bits.
	const size_t bytes = static_cast<size_t>(stride) * h;
	// Declared out here so that the descriptor checked before the buffer is made is the one read
	// afterwards; the synthetic scene leaves it unset.
	FileDescriptor file;
	if (options.input == InputKind::Raw10) {
		file = OpenSized(options.file, bytes, Geometry("RAW10", w, h), error);
		if (!file.valid())
			return false;
	}
	input->raw.width = w;
	input->raw.height = h;
	input->raw.buffer = HostBuffer::Create(bytes, stride, h);
	if (options.input == InputKind::Raw10) {
		input->description = "RAW10 " + std::to_string(w) + "x" + std::to_string(h) +
				     " from " + options.file;
		return ReadExactly(file, options.file, bytes, input->raw.buffer->data(), error);
	}
	// Packed with the stride the buffer was created with, so one copy puts the rows in place.
	std::vector<uint8_t> packed = PackRaw10(MakeSceneBayer(w, h), w, h, stride);
	std::memcpy(input->raw.buffer->data(), packed.data(), packed.size());
	input->description = "synthetic scene, RAW10 " + std::to_string(w) + "x" +
			     std::to_string(h) + " (colour chart, ramps, fine detail, warm light)";
	return true;
}

} // namespace demo
