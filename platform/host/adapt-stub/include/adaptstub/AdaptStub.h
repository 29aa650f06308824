// Control interface of the adaptation library stand-in.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "resourcepool/PostprocTypes.h"

namespace adaptstub {

// Every HoldResourcePool call, in order: the name and the handle.
std::vector<std::pair<std::string, PostprocHandle>> HeldHandles();
void Reset();

} // namespace adaptstub
