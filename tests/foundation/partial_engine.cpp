// An engine library that lacks one of its four entries: the one named by
// the build (PARTIAL_WITHOUT_CREATE, _PROCESS, _DESTROY or _RELEASE). The
// entries it has count their calls, so a test sees which calls arrived.
#include <atomic>
#include <cstdint>

#include "PostprocRecords.h"

namespace {

std::atomic<int> gCalls[4];

void Count(int entry)
{
	gCalls[entry].fetch_add(1);
}

} // namespace

// Calls that reached entry 0 Create, 1 Process, 2 Destroy, 3 ReleaseResources.
extern "C" int PartialEngine_Calls(int entry)
{
	return gCalls[entry].load();
}

#ifndef PARTIAL_WITHOUT_CREATE
static int gSession;

extern "C" PostprocHandle CameraPostProc_Create(const PostprocSessionParams*)
{
	Count(0);
	return &gSession;
}
#endif
#ifndef PARTIAL_WITHOUT_PROCESS
extern "C" PostprocResult CameraPostProc_Process(PostprocHandle, PostprocProcessParams*)
{
	Count(1);
	return 0;
}
#endif
#ifndef PARTIAL_WITHOUT_DESTROY
extern "C" void CameraPostProc_Destroy(PostprocHandle)
{
	Count(2);
}
#endif
#ifndef PARTIAL_WITHOUT_RELEASE
extern "C" void CameraPostProc_ReleaseResources(PostprocHandle)
{
	Count(3);
}
#endif
