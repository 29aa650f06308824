// An engine library that lacks CameraPostProc_Process.
#include <cstdint>

extern "C" void* CameraPostProc_Create(const void*)
{
	return nullptr;
}
extern "C" void CameraPostProc_Destroy(void*)
{
}
extern "C" void CameraPostProc_ReleaseResources(void*)
{
}
