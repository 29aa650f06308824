// The order of the demo's steps for an input.
#pragma once

#include "Context.h"
#include "Output.h"

namespace demo {

// Runs every step on the context's input, reporting each as it ends.
// False when any step failed.
bool RunPipeline(Context& context);

} // namespace demo
