// What a client does with the engine's own result of a request: the status
// half of CameraPostProc_Process's result says whether the engine did the
// work. The synchronous clients turn a failure into a status of their own;
// the asynchronous ones only log it, as the engine still completes the
// request.
#pragma once

#include "PostprocRecords.h"
#include "resourcepool/Status.h"

namespace rp {

// The synchronous clients return kStatusEngineFailed when the engine failed
// the request (its result's status half is not zero).

// True when `result` reports a failure; then one error line in `tag` names
// the function and the engine's status:
// "<function>: the engine failed the request (engine status <n>)".
bool EngineFailedRequest(const char* tag, const char* function, PostprocResult result);

// The same for a submission of an asynchronous client, whose line also names
// the engine frame number:
// "<function>: the engine failed frame <n> (engine status <n>)".
bool EngineFailedFrame(const char* tag, const char* function, int32_t frameNum, PostprocResult result);

} // namespace rp
