// The demo's command line.
#pragma once

#include <cstdint>
#include <string>

namespace demo {

enum class InputKind {
	Synthetic, // the built-in test scene
	Raw10,     // the user's MIPI RAW10 Bayer frame (RGGB)
	Nv12,      // the user's NV12 image
};

struct Options {
	InputKind input = InputKind::Synthetic;
	std::string file;
	int32_t width = 1920;
	int32_t height = 1080;
	std::string outputDir = "demo-output";
	std::string traceFile; // --trace: where the run's trace is kept (empty: not kept)
	bool verbose = false;  // the library's own log lines on stderr
	bool help = false;
};

// Largest side the demo takes from a user.
constexpr int32_t kMaxSide = 16384;

// False, with a message for the user in `error`, when the arguments are
// not a valid command line.
bool ParseArguments(int argc, const char* const* argv, Options* options, std::string* error);

std::string Usage(const char* program);

} // namespace demo
