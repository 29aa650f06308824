#include "Pipeline.h"

#include <vector>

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

bool RunPipeline(Context& context)
{
	std::vector<Step> steps = StepsFor(context);
	Report report(static_cast<int>(steps.size()));
	for (Step step : steps)
		report.Add(step(context));
	report.PrintSummary(context.out.path());
	return report.AllSucceeded();
}

} // namespace demo
