#include "Pipeline.h"

#include <cstdio>
#include <vector>

#include "report/ReportWriter.h"
#include "Steps.h"

namespace demo {
namespace {

using Step = StepResult (*)(Context&);

// The synthetic scene itself, so that it can be fed back with --raw10.
StepResult SceneStep(Context& context)
{
	StepResult result = NewResult("Synthetic scene (RAW10 input)", "-");
	const Raw10Image& raw = context.input.raw;
	result.note = "the input of the RAW steps";
	SaveFile(context, ImageName("scene", raw.width, raw.height, "raw10"), raw.buffer->data(),
		 raw.buffer->size(), &result);
	return result;
}

std::vector<Step> StepsFor(const Context& context)
{
	// A RAW input is demosaiced into the YUV image the later steps use; an
	// NV12 input is converted into it, and the RAW steps say they skip.
	Step makeBase = context.HasRaw() ? BayerToYuvStep : ConvertNv12Step;
	std::vector<Step> steps;
	if (context.options.input == InputKind::Synthetic)
		steps.push_back(SceneStep);
	steps.insert(steps.end(), {
					  RawUnpackStep,
					  makeBase,
					  IpeReprocessStep,
					  MirrorStep,
					  FlipStep,
					  JpegEncodeStep,
					  RawToJpegStep,
					  OfflineIfeStep,
					  IpeStreamingStep,
					  MlAwbStep,
					  ZslSelectionStep,
				  });
	return steps;
}

} // namespace

bool RunPipeline(Context& context, TraceRecording& trace)
{
	std::vector<Step> steps = StepsFor(context);
	Report report(static_cast<int>(steps.size()));
	std::vector<StepResult> results;
	for (Step step : steps) {
		results.push_back(step(context));
		report.Add(results.back());
	}
	report.PrintSummary(context.out.path());

	std::string error;
	Trace recorded = trace.Finish();
	const bool traceKept = trace.KeptAt().empty() || recorded.readable;
	if (!traceKept)
		std::fprintf(stderr, "rp_demo: %s\n", recorded.problem.c_str());
	if (!WriteReport(context, results, std::move(recorded), trace.KeptAt(), &error)) {
		std::fprintf(stderr, "rp_demo: %s\n", error.c_str());
		return false;
	}
	std::printf("report: %s/%s", context.out.path().c_str(), kReportName);
	if (!trace.KeptAt().empty())
		std::printf(", trace: %s", trace.KeptAt().c_str());
	std::printf("\n");
	return report.AllSucceeded() && traceKept;
}

} // namespace demo
