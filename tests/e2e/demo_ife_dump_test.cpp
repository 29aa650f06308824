// The demo's offline IFE step with the dump switch on: the request
// describes its RAW10 frame as the IFE header says (stride in pixels,
// format MIPI RAW10), so the dump is at most the frame's buffer. A dump
// sized from a byte stride would read past the buffer (ASan reports it).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Context.h"
#include "Input.h"
#include "LogCapture.h"
#include "BuildConfig.h"
#include "ResourcepoolUtils.h"
#include "Steps.h"
#include "cutils/properties.h"
#include "resourcepool/JpegClient.h"
#include "resourcepool/ResourcePool.h"

namespace {

TEST(DemoIfeDump, DumpOfTheDemosRequestStaysInsideItsFrame)
{
	rptest::LogCapture log;
	mkdir(RP_DUMP_DIR, 0755);
	property_set(ResourcepoolUtils::kDumpProperty, "1");

	demo::Options options;
	options.width = 64;
	options.height = 32;
	char folder[] = "/tmp/rp_demo_ife_XXXXXX";
	ASSERT_NE(mkdtemp(folder), nullptr);
	options.outputDir = folder;
	demo::Input input;
	std::string error;
	ASSERT_TRUE(demo::LoadInput(options, &input, &error)) << error;
	demo::OutputDir out;
	ASSERT_TRUE(out.Open(folder, &error)) << error;
	demo::Context context(options, out, input);
	context.jpeg = GetResourcePool()->CreateJpegClient();
	ASSERT_NE(context.jpeg, nullptr);
	context.jpeg->Init();

	demo::StepResult result = demo::OfflineIfeStep(context);
	property_set(ResourcepoolUtils::kDumpProperty, "0");
	EXPECT_EQ(result.outcome, demo::Outcome::Ok) << result.note;

	// One dump, of the frame's 5 / 4 bytes per pixel, inside its buffer.
	const std::string marker = "saveBuffToFile: fileName(";
	std::vector<std::string> dumps;
	for (const std::string& line : log.Messages("ResourcepoolUtils"))
		if (line.rfind(marker, 0) == 0)
			dumps.push_back(
				line.substr(marker.size(), line.find("), buff(") - marker.size()));
	ASSERT_EQ(dumps.size(), 1u);
	struct stat st {
	};
	ASSERT_EQ(stat(dumps[0].c_str(), &st), 0);
	EXPECT_EQ(static_cast<size_t>(st.st_size), static_cast<size_t>(64 * 32 * 5 / 4));
	EXPECT_LE(static_cast<size_t>(st.st_size), input.raw.buffer->size());
	unlink(dumps[0].c_str());
	std::string cleanup = std::string("rm -rf ") + folder;
	EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

} // namespace
