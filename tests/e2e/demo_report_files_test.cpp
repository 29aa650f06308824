// The report as the demo writes it into its output folder: each picture's
// thumbnail is made from the bytes the run wrote, so whatever is at the
// picture's name when the report is written (another picture swapped in,
// a link to one, a FIFO that would block a reader) changes nothing and is
// never opened.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "Context.h"
#include "Input.h"
#include "Output.h"
#include "report/ReportWriter.h"

namespace {

std::vector<uint8_t> GreyJpeg(int width, int height)
{
	std::vector<unsigned char> grey(static_cast<size_t>(width) * height, 128);
	tjhandle encoder = tjInitCompress();
	unsigned char* jpeg = nullptr;
	unsigned long size = 0;
	EXPECT_EQ(tjCompress2(encoder, grey.data(), width, 0, height, TJPF_GRAY, &jpeg, &size,
			      TJSAMP_GRAY, 90, 0),
		  0);
	std::vector<uint8_t> out(jpeg, jpeg + size);
	tjFree(jpeg);
	tjDestroy(encoder);
	return out;
}

std::vector<uint8_t> Unbase64(const std::string& text)
{
	const std::string alphabet =
		"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::vector<uint8_t> out;
	uint32_t group = 0;
	int bits = 0;
	for (char c : text) {
		const size_t value = alphabet.find(c);
		if (value == std::string::npos)
			break;
		group = group << 6 | static_cast<uint32_t>(value);
		bits += 6;
		if (bits >= 8) {
			bits -= 8;
			out.push_back(static_cast<uint8_t>(group >> bits & 0xff));
		}
	}
	return out;
}

// The width of each thumbnail on the page, in the order shown.
std::vector<int> ThumbnailWidths(const std::string& page)
{
	std::vector<int> widths;
	const std::regex image("<img src=\"data:image/jpeg;base64,([^\"]*)\"");
	for (auto it = std::sregex_iterator(page.begin(), page.end(), image);
	     it != std::sregex_iterator(); ++it) {
		std::vector<uint8_t> jpeg = Unbase64((*it)[1]);
		tjhandle decoder = tjInitDecompress();
		int width = 0, height = 0, subsampling = 0, colourspace = 0;
		if (tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &width, &height,
					&subsampling, &colourspace) != 0)
			width = -1;
		tjDestroy(decoder);
		widths.push_back(width);
	}
	return widths;
}

bool WriteReportOfSwappedPictures(const std::string& folder, std::string* page)
{
	demo::Options options;
	demo::Input input;
	input.description = "test";
	demo::OutputDir out;
	std::string error;
	if (!out.Open(folder, &error))
		return false;
	demo::Context context(options, out, input);
	demo::StepResult result = demo::NewResult("pictures", "-");
	// Three pictures of 200 px (thumbnails of 200 px: already small).
	const std::vector<uint8_t> written = GreyJpeg(200, 100);
	for (const char* name : { "swapped.jpg", "linked.jpg", "fifo.jpg" })
		if (!demo::SaveFile(context, name, written.data(), written.size(), &result))
			return false;

	// Then someone else's picture of 96 px is swapped in, a link to it
	// put at another name, a FIFO at the third.
	const std::vector<uint8_t> other = GreyJpeg(96, 48);
	const std::string otherPath = folder + "/../other.jpg";
	std::ofstream(otherPath, std::ios::binary)
		.write(reinterpret_cast<const char*>(other.data()),
		       static_cast<std::streamsize>(other.size()));
	std::ofstream(folder + "/swapped.jpg", std::ios::binary | std::ios::trunc)
		.write(reinterpret_cast<const char*>(other.data()),
		       static_cast<std::streamsize>(other.size()));
	std::filesystem::remove(folder + "/linked.jpg");
	std::filesystem::create_symlink(otherPath, folder + "/linked.jpg");
	std::filesystem::remove(folder + "/fifo.jpg");
	if (mkfifo((folder + "/fifo.jpg").c_str(), 0600) != 0)
		return false;

	if (!demo::WriteReport(context, { result }, demo::Trace(), "", &error))
		return false;
	std::ifstream in(folder + "/" + demo::kReportName, std::ios::binary);
	page->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	return true;
}

TEST(DemoReportFiles, ThumbnailsShowWhatTheRunWroteWhateverIsAtTheNameNow)
{
	const std::string root = testing::TempDir() + "/rp_report_files_" + std::to_string(getpid());
	std::filesystem::remove_all(root);
	const std::string folder = root + "/out";
	std::filesystem::create_directories(folder);
	// In a child that an alarm ends: a report that opened the FIFO would
	// wait for a writer for ever.
	EXPECT_EXIT(
		{
			alarm(20);
			std::string page;
			if (!WriteReportOfSwappedPictures(folder, &page))
				std::_Exit(2);
			const std::vector<int> widths = ThumbnailWidths(page);
			for (int width : widths)
				std::fprintf(stderr, "thumbnail %d px\n", width);
			std::_Exit(widths == std::vector<int>{ 200, 200, 200 } ? 0 : 1);
		},
		testing::ExitedWithCode(0), "");
	std::filesystem::remove_all(root);
}

} // namespace
