/*
 * Reduces an engine result to its status half and logs one error line when that is non-zero;
 * AsyncRequestCore's Submit calls the per-frame variant for the line alone and ignores the
 * returned bool.
 */
#include "EngineFailure.h"

#include "Log.h"

namespace rp {

bool EngineFailedRequest(const char* tag, const char* function, PostprocResult result)
{
	// A result whose other half is non-zero still counts as success while its status is 0.
	const uint32_t status = PostprocResultStatus(result);
	if (status == 0)
		return false;
	RP_LOG(kLogError, tag, "%s: the engine failed the request (engine status %u)", function,
	       static_cast<unsigned>(status));
	return true;
}

bool EngineFailedFrame(const char* tag, const char* function, int32_t frameNum, PostprocResult result)
{
	const uint32_t status = PostprocResultStatus(result);
	if (status == 0)
		return false;
	// The casts match %d and %u whichever types the platform's fixed-width integers alias.
	RP_LOG(kLogError, tag, "%s: the engine failed frame %d (engine status %u)", function,
	       static_cast<int>(frameNum), static_cast<unsigned>(status));
	return true;
}

} // namespace rp
