// Control interface of the adaptation library stand-in.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "resourcepool/PostprocTypes.h"

namespace adaptstub {

// Every HoldResourcePool call, in order: the name and the handle.
std::vector<std::pair<std::string, PostprocHandle>> HeldHandles();
// Forgets the calls and the hook below.
void Reset();
// Runs `onHold` inside every HoldResourcePool call, after recording it: a
// platform that acts on a session as soon as it is given one (for example
// gives it back through ReleaseClientHandle).
void SetOnHold(std::function<void(const std::string&, PostprocHandle)> onHold);

} // namespace adaptstub
