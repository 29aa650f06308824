// What each session type takes: its inputs and outputs, whether it needs
// the camera metadata, whether its work runs on an engine thread.
#pragma once

#include <cstdint>
#include <string>

namespace refengine {

enum class InputKind {
	Yuv,   // NV12, NV21 or Y8
	Bayer, // a packed or 16-bit Bayer frame
};

enum class OutputKind {
	Yuv,      // one or more NV12, NV21 or Y8 images, each at its own size
	Jpeg,     // one JPEG stream
	Unpacked, // one frame of 16-bit samples, the input's size
};

struct SessionContract {
	int32_t sessionType;
	const char* name;
	InputKind input;
	OutputKind output;
	bool oneOutput;     // exactly one output entry, else one or more
	bool needsMetadata; // the request's pCameraMetadata must be set
	bool demosaic;      // the Bayer input is demosaiced (RGGB: even sizes)
	bool asynchronous;  // with a completion, the work runs on an engine thread
};

// The contract of a session type 0 to 9, or null.
const SessionContract* ContractOf(int32_t sessionType);

// "IPE reprocess frame 3": how a log line names a request.
std::string RequestName(const SessionContract& contract, int32_t frameNum);

} // namespace refengine
