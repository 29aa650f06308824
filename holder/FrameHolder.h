// The frame holder library as this library calls it. The frame holder is an
// outside component that keeps recent camera frames; its functions are
// imported under their C names and resolved when the library is loaded.
#pragma once

#include <cstdint>
#include <vector>

#include "resourcepool/TBMHolderClient.h"

// HDR description of the frame holder. Only the first field is read here:
// how many buffers an HDR capture takes, which replaces the count asked for.
struct QvHdrFrameInfo {
	uint32_t frameCount;
	// The rest belongs to the frame holder (per-frame exposure settings).
	int32_t evSteps[8];
};

// ZslBufferSelectInfo is the frame holder's selection request; this library
// only hands the caller's pointer through, so its layout stays the frame
// holder's own (declared in the public header).

#define RP_FRAME_HOLDER_API __attribute__((visibility("default")))

extern "C" {

// A registration handle for the camera; null means refused.
RP_FRAME_HOLDER_API void* TBMHolder_Register(uint32_t phyCamId);
RP_FRAME_HOLDER_API int32_t TBMHolder_Unregister(void* handle);
RP_FRAME_HOLDER_API int32_t TBMHolder_SelectBuffer(void* handle, ZslBufferSelectInfo* info);
// 0: info->handles holds info->numBuffers target buffers.
RP_FRAME_HOLDER_API int32_t TBMHolder_GetTargetBuffers(void* handle, GetTargetInfo* info);
// 0: info->tbmInfos and info->frameNumbers hold what was found.
RP_FRAME_HOLDER_API int32_t TBMHolder_FindAndGetTargetBuffers(void* handle, FindTargetInfo* info);
RP_FRAME_HOLDER_API int32_t TBMHolder_ReleaseTargetBuffer(void* handle, void* target);
// Frame assembly from held buffers into frameOut.
RP_FRAME_HOLDER_API int32_t TBMHolderGetZoZoviruFrameEx1(CameraFrameInfo* info, void* frameOut);
// One registration handle per entry of info->tbmInfos, in the same order. The
// list is the callee's own copy; ending those registrations is the frame
// holder's business.
RP_FRAME_HOLDER_API int32_t TBMHolderGetZoZoviruFrameDual(CameraFrameInfo* info,
							  std::vector<void*> handles, void* frameOut);
RP_FRAME_HOLDER_API int32_t TBMHolderGetZoZoviruFrameDo(void* handle, void* frameOut, int arg);
RP_FRAME_HOLDER_API int32_t TBMHolder_ReleaseSelectedZslFrame(void* handle);
RP_FRAME_HOLDER_API int32_t TBMHolder_GetAFStatus(void* handle);

} // extern "C"
