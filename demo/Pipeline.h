// The order of the demo's steps for an input.
#pragma once

#include "Context.h"
#include "Output.h"
#include "TraceRecording.h"

namespace demo {

// Runs every step on the context's input, reporting each as it ends, then
// writes report.html with the timeline of `trace`. False when any step
// failed or the report could not be written.
bool RunPipeline(Context& context, TraceRecording& trace);

} // namespace demo
