/*
 * Turns the command line into an Options record and turns down what the demo cannot run.
 * ParseArguments walks argv once from left to right, gives each WIDTH and HEIGHT to ParseSide, and
 * ends with CheckGeometry, which judges both sides together with the input kind. The first problem
 * ends the walk with a message in `error` and false, and `options` may be partly filled by then.
 */
#include "Arguments.h"

#include <cerrno>
#include <cstdlib>

namespace demo {
namespace {

bool ParseSide(const char* text, const char* what, int32_t* value, std::string* error)
{
	// strtol reports overflow through errno and does not clear it, so a value left by an earlier
	// call would make a good number fail.
	errno = 0;
	char* end = nullptr;
	long parsed = std::strtol(text, &end, 10);
	// `end == text` catches text without digits and `*end` catches a tail: "640px" stops at the
	// 'p' and is refused. The upper bound also keeps the cast to int32_t exact.
	if (errno != 0 || end == text || *end != '\0' || parsed < 2 || parsed > kMaxSide) {
		*error = std::string(what) + " must be a whole number from 2 to " +
			 std::to_string(kMaxSide) + ", not '" + text + "'";
		return false;
	}
	*value = static_cast<int32_t>(parsed);
	return true;
}

bool CheckGeometry(const Options& options, std::string* error)
{
	if (options.width % 2 != 0 || options.height % 2 != 0) {
		*error = "width and height must be even (the colour pattern and the chroma planes "
			 "cover 2x2 pixels)";
		return false;
	}
	// 642 is even, so it passes as an NV12 width, but 642 % 4 is 2, so it fails as a RAW10 width.
	if (options.input == InputKind::Raw10 && options.width % 4 != 0) {
		*error =
			"a RAW10 frame's width must be a multiple of 4 (four pixels in five bytes)";
		return false;
	}
	return true;
}

} // namespace

bool ParseArguments(int argc, const char* const* argv, Options* options, std::string* error)
{
	bool inputGiven = false;
	for (int i = 1; i < argc; i++) {
		std::string arg = argv[i];
		if (arg == "-h" || arg == "--help") {
			// Help ends the walk at once: later arguments are not read and the geometry is not
			// checked.
			options->help = true;
			return true;
		}
		if (arg == "-v" || arg == "--verbose") {
			options->verbose = true;
			continue;
		}
		if (arg == "-o" || arg == "--output") {
			if (i + 1 >= argc) {
				*error = arg + " needs a folder";
				return false;
			}
			// The increment consumes the value, so the loop does not read it as an option; "-o -v"
			// names a folder "-v".
			options->outputDir = argv[++i];
			if (options->outputDir.empty()) {
				*error = arg + " needs a folder, not an empty name";
				return false;
			}
			continue;
		}
		if (arg == "--trace") {
			if (i + 1 >= argc || argv[i + 1][0] == '\0') {
				*error = arg + " needs a file";
				return false;
			}
			options->traceFile = argv[++i];
			continue;
		}
		if (arg == "--raw10" || arg == "--nv12") {
			if (inputGiven) {
				*error = "give one input file only";
				return false;
			}
			// HEIGHT sits at i + 3, which must still be below argc: with i = 1, argc must be at
			// least 5.
			if (i + 3 >= argc) {
				*error = arg + " needs FILE WIDTH HEIGHT";
				return false;
			}
			options->input = arg == "--raw10" ? InputKind::Raw10 : InputKind::Nv12;
			options->file = argv[i + 1];
			if (!ParseSide(argv[i + 2], "WIDTH", &options->width, error) ||
			    !ParseSide(argv[i + 3], "HEIGHT", &options->height, error))
				return false;
			i += 3;
			inputGiven = true;
			continue;
		}
		*error = "unknown argument '" + arg + "'";
		return false;
	}
	return CheckGeometry(*options, error);
}

std::string Usage(const char* program)
{
	return std::string("usage: ") + program +
	       " [-o DIR] [-v] [--trace FILE] [--raw10 FILE WIDTH HEIGHT | --nv12 FILE WIDTH "
	       "HEIGHT]\n"
	       "  Runs an image through every client of libresourcepool with the host reference\n"
	       "  engine and writes each result into DIR (default ./demo-output), with\n"
	       "  report.html: every step, its pictures and the timeline of its requests.\n"
	       "  Without an input file it makes a 1920x1080 test scene (a colour chart, ramps "
	       "and\n"
	       "  fine detail) as a packed 10-bit Bayer frame.\n"
	       "  --raw10 FILE W H  your own Bayer frame: RGGB, MIPI RAW10 packing (4 pixels in\n"
	       "                    5 bytes), rows of W*5/4 bytes, W*H*5/4 bytes in all\n"
	       "  --nv12 FILE W H   your own NV12 image: W*H luma bytes, then W*H/2 of U,V pairs\n"
	       "                    (the RAW steps are skipped)\n"
	       "  -o DIR            output folder, created when missing\n"
	       "  -v                also show the library's log lines (on stderr)\n"
	       "  --trace FILE      also keep the run's trace in FILE (trace-event JSON, which\n"
	       "                    trace viewers open); RP_TRACE_FILE=FILE does the same\n"
	       "  Sizes: W and H are even, from 2 to " +
	       std::to_string(kMaxSide) +
	       "; a RAW10 frame's W is also a multiple of 4\n"
	       "  (e.g. 1920 1080, 4000 3000, 640 480).\n";
}

} // namespace demo
