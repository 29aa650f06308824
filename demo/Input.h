// The demo's input image: the synthetic scene, or the user's own file.
#pragma once

#include <string>

#include "Arguments.h"
#include "HostBuffer.h"

namespace demo {

struct Input {
	Raw10Image raw; // empty when the input is an NV12 image
	YuvImage nv12;  // the user's NV12 image; empty otherwise
	std::string description;
};

// False, with a message for the user, when the file is missing, unreadable
// or not the size its geometry gives.
bool LoadInput(const Options& options, Input* input, std::string* error);

} // namespace demo
