#include "ReportWriter.h"

#include <fstream>
#include <iterator>
#include <map>

#include "HtmlReport.h"
#include "HtmlText.h"
#include "Thumbnail.h"

namespace demo {
namespace {

// Thumbnails as wide as the page's picture cells.
constexpr int kThumbnailWidth = 240;

bool IsPicture(const std::string& name)
{
	return name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
}

// Thumbnails of the output folder's pictures, each made once: the base
// picture is the input of several steps.
class PictureCache
{
public:
	explicit PictureCache(const std::string& folder) : mFolder(folder) {}

	ReportPicture Get(const std::string& name)
	{
		auto found = mPictures.find(name);
		if (found == mPictures.end())
			found = mPictures.emplace(name, Make(name)).first;
		return found->second;
	}

private:
	ReportPicture Make(const std::string& name) const
	{
		ReportPicture picture;
		picture.file = name;
		std::ifstream in(mFolder + "/" + name, std::ios::binary);
		std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)),
					  std::istreambuf_iterator<char>());
		if (!in.good() && !in.eof()) {
			picture.problem = "cannot read it";
			return picture;
		}
		std::vector<uint8_t> thumbnail;
		if (!Thumbnail::Make(jpeg, kThumbnailWidth, &thumbnail, &picture.problem))
			return picture;
		picture.dataUri =
			"data:image/jpeg;base64," + Base64(thumbnail.data(), thumbnail.size());
		return picture;
	}

	std::string mFolder;
	std::map<std::string, ReportPicture> mPictures;
};

} // namespace

bool WriteReport(const Context& context, const std::vector<StepResult>& results, Trace trace,
		 const std::string& traceKeptAt, std::string* error)
{
	HtmlReport report(context.input.description);
	PictureCache pictures(context.out.path());
	int asyncRequests = 0;
	for (const StepResult& result : results) {
		ReportStep step;
		step.result = result;
		for (const std::string& file : result.files)
			if (IsPicture(file))
				step.outputs.push_back(pictures.Get(file));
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
