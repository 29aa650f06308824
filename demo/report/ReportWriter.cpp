/*
 * Builds the report page from the run's results and writes it to the output folder. Each step gets
 * its thumbnails through one PictureCache shared by the whole report. The trace is handed over
 * after the loop, because the count of asynchronous requests that goes with it is summed over the
 * steps.
 */
#include "ReportWriter.h"

#include <map>

#include "HtmlReport.h"

namespace demo {
namespace {

// Thumbnails as wide as the page's picture cells.
constexpr int kThumbnailWidth = 240;

// Thumbnails of the run's pictures, each made once: the base picture is
// the input of several steps.
class PictureCache
{
public:
	explicit PictureCache(const RunPictures& pictures) : mPictures(pictures) {}

	ReportPicture Get(const std::string& name)
	{
		auto found = mMade.find(name);
		// A picture that could not be made is cached as well, with its problem text, so it is not
		// tried again.
		if (found == mMade.end())
			found = mMade.emplace(name, mPictures.Picture(name, kThumbnailWidth)).first;
		return found->second;
	}

private:
	const RunPictures& mPictures;
	std::map<std::string, ReportPicture> mMade;
};

} // namespace

bool WriteReport(const Context& context, const std::vector<StepResult>& results, Trace trace,
		 const std::string& traceKeptAt, std::string* error)
{
	HtmlReport report(context.input.description);
	PictureCache pictures(context.pictures);
	int asyncRequests = 0;
	for (const StepResult& result : results) {
		ReportStep step;
		step.result = result;
		for (const std::string& file : result.files)
			if (RunPictures::IsPicture(file))
				step.outputs.push_back(pictures.Get(file));
		// A step that wrote no picture gets no input picture either.
		if (!result.inputPicture.empty() && !step.outputs.empty())
			step.input = pictures.Get(result.inputPicture);
		asyncRequests += result.asyncRequests;
		report.AddStep(std::move(step));
	}
	report.SetTrace(std::move(trace), asyncRequests, traceKeptAt);
	const std::string page = report.Page();
	return context.out.Write(kReportName, reinterpret_cast<const uint8_t*>(page.data()),
				 page.size(), error);
}

} // namespace demo
