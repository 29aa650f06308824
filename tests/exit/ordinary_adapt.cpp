// An adaptation library linked as an ordinary shared library: it records
// the sessions handed to it.
#include <string>

#include "ExitControl.h"

extern "C" __attribute__((visibility("default"))) void HoldResourcePool(std::string, void* handle)
{
	exitcontrol::Count(exitcontrol::kHoldResourcePool);
	exitcontrol::SetHeldHandle(handle);
}
