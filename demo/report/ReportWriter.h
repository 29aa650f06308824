// Writes the run's report.html into the output folder: the steps with
// thumbnails of their pictures (from the bytes the run wrote, kept in the
// context; no file is read back), and the timeline of the run's trace.
#pragma once

#include <string>
#include <vector>

#include "Context.h"
#include "Output.h"
#include "TraceReader.h"

namespace demo {

// Name of the report inside the output folder.
constexpr const char* kReportName = "report.html";

// False, with the reason, when the report cannot be written; a picture or
// a trace that cannot be read only leaves a note in it.
bool WriteReport(const Context& context, const std::vector<StepResult>& results, Trace trace,
		 const std::string& traceKeptAt, std::string* error);

} // namespace demo
