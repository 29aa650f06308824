// The pixel work of one request, per session type.
#pragma once

#include <cstdint>
#include <vector>

#include "PostprocRecords.h"

namespace refengine {

// Everything a request's work needs, copied out of the caller's records
// while CameraPostProc_Process runs: the work may outlive the record.
struct Request {
	PostprocSessionParams session{};
	std::vector<PostprocBuffer> inputs;
	std::vector<PostprocBuffer> outputs;
	int32_t givenRawBppType = 0;
	int32_t jpegWidth = 0;
	int32_t jpegHeight = 0;
};

Request CopyRequest(const PostprocSessionParams& session, const PostprocProcessParams& params);

// True for the session types whose completions run on engine threads.
bool IsAsynchronous(int32_t sessionType);

// Does the work; low half the output value (a JPEG's byte count), high
// half the status.
PostprocResult RunRequest(const Request& request);

PostprocResult MakeResult(uint32_t status, uint32_t value = 0);

} // namespace refengine
