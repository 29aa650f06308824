// The demo's report page: one self-contained HTML file (styles inline,
// pictures as data: URIs, the timeline as inline SVG), nothing fetched
// when it is opened.
#pragma once

#include <string>
#include <vector>

#include "Output.h"
#include "TraceReader.h"

namespace demo {

// A picture as the page shows it: a thumbnail of a file in the output
// folder.
struct ReportPicture {
	std::string file;    // name inside the output folder
	std::string dataUri; // "data:image/jpeg;base64,..."; empty when there is none
	std::string problem; // why there is none
};

struct ReportStep {
	StepResult result;
	ReportPicture input; // the picture the step changed; file empty when none is shown
	std::vector<ReportPicture> outputs;
};

class HtmlReport
{
public:
	explicit HtmlReport(const std::string& inputDescription) : mInput(inputDescription) {}

	void AddStep(ReportStep step) { mSteps.push_back(std::move(step)); }
	// The run's trace, the number of asynchronous requests the run sent
	// (the page states it beside the slices drawn) and where the trace
	// was kept (empty when it was not).
	void SetTrace(Trace trace, int asyncRequests, const std::string& keptAt);

	std::string Page() const;

private:
	std::string Summary() const;
	std::string StepRows() const;
	std::string TimelineSection() const;

	std::string mInput;
	std::vector<ReportStep> mSteps;
	Trace mTrace;
	int mAsyncRequests = 0;
	std::string mTraceKeptAt;
};

} // namespace demo
