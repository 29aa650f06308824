// The pixel work of one request, per session type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BufferPins.h"
#include "Contract.h"
#include "Formats.h"
#include "PostprocRecords.h"
#include "Refusal.h"

namespace refengine {

// Everything a request's checks need, copied out of the caller's records
// while CameraPostProc_Process runs: the work may outlive the record.
struct Request {
	PostprocSessionParams session{};
	std::vector<PostprocBuffer> inputs;
	std::vector<PostprocBuffer> outputs;
	int32_t frameNum = 0;
	int32_t givenRawBppType = 0;
	int32_t jpegWidth = 0;
	int32_t jpegHeight = 0;
	bool hasMetadata = false;
};

Request CopyRequest(const PostprocSessionParams& session, const PostprocProcessParams& params);

// A request that passed its checks: its images placed in their buffers,
// which stay pinned for as long as it lives (or until pins.Release()).
struct PlacedRequest {
	const SessionContract* contract = nullptr;
	std::string name; // how the log names it: "IPE reprocess frame 3"
	Image input;
	std::vector<Image> outputs;
	int bayerBits = 0;     // significant bits of a Bayer input's samples
	int32_t jpegWidth = 0; // the JPEG's size (JPEG outputs)
	int32_t jpegHeight = 0;
	BufferPins pins;
};

// Does the work; low half the output value (a JPEG's byte count), high
// half the status. A failure sets `*failure`. Throws nothing.
PostprocResult RunRequest(const PlacedRequest& request, Refusal* failure);

PostprocResult MakeResult(uint32_t status, uint32_t value = 0);

} // namespace refengine
