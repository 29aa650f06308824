// Dump file names and dump writes.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BuildConfig.h"
#include "LogCapture.h"
#include "ResourcepoolUtils.h"

using ResourcepoolUtils::getBasicDumpStr;
using ResourcepoolUtils::saveBuffToFile;
using rptest::Format;
using rptest::LogCapture;

namespace {

// Checks the two dump helpers: getBasicDumpStr has to return a timestamped path stem under
// RP_DUMP_DIR, and saveBuffToFile has to write a buffer to a path or return -1. The fixture makes
// the directory and holds a log capture, because the helpers are judged by their log lines as well
// as by their results and the files on disk. The write tests build their own paths, so a failure
// in one helper does not hide the state of the other.
constexpr const char* kTag = "ResourcepoolUtils";

class DumpUtilsTest : public ::testing::Test
{
protected:
	// The result is ignored: once the directory is there, mkdir just fails with EEXIST.
	void SetUp() override { mkdir(RP_DUMP_DIR, 0755); }

	LogCapture log;
};

TEST_F(DumpUtilsTest, BaseNameCarriesTheNameAndTheTime)
{
	std::string name = getBasicDumpStr("OfflineIFE");
	// After the name come eight digits, an underscore and twelve digits: hour, minute, second and
	// six more. The tens digit of the seconds may be 6, which lets a leap second through.
	std::regex pattern(std::string(RP_DUMP_DIR) +
			   "resourcepool_OfflineIFE_"
			   "20[0-9]{2}[01][0-9][0-3][0-9]_[0-2][0-9][0-5][0-9][0-6][0-9][0-9]{6}");
	EXPECT_TRUE(std::regex_match(name, pattern)) << name;
	EXPECT_EQ(log.Lines(kTag).size(), 1u);
	EXPECT_TRUE(log.Contains(ANDROID_LOG_INFO, kTag,
				 Format("getBasicDumpStr: snprintf_s return ok(%zu)", name.size())));
}

TEST_F(DumpUtilsTest, LongNameIsCutAt255)
{
	std::string name(250, 'n');
	std::string base = getBasicDumpStr(name);
	// The 13 characters of "resourcepool_" and the 250 of the name already make 263, so the cut
	// falls before the time. The directory survives because it stands at the front.
	EXPECT_EQ(base.size(), 255u);
	EXPECT_EQ(base.compare(0, strlen(RP_DUMP_DIR), RP_DUMP_DIR), 0);
	EXPECT_TRUE(log.Contains(ANDROID_LOG_ERROR, kTag,
				 "getBasicDumpStr: snprintf_s return error(-1)"));
}

TEST_F(DumpUtilsTest, PercentSignsAreCopiedLiterally)
{
	std::string base = getBasicDumpStr("a%sb%n%d");
	// Used as a format string, the name would have %s and %d expanded and %n would write through
	// an argument that was not passed. Finding it verbatim shows that it travels as data.
	EXPECT_NE(base.find("resourcepool_a%sb%n%d_"), std::string::npos) << base;
}

TEST_F(DumpUtilsTest, WritesExactlyTheBytes)
{
	std::string file = std::string(RP_DUMP_DIR) + "write_test.raw";
	std::vector<uint8_t> data(12345, 0x5a);
	EXPECT_EQ(saveBuffToFile(file.c_str(), data.data(), data.size()), 0);
	struct stat st {
	};
	ASSERT_EQ(stat(file.c_str(), &st), 0);
	EXPECT_EQ(st.st_size, 12345);
	EXPECT_EQ(log.Messages(kTag),
		  (std::vector<std::string>{
			  Format("saveBuffToFile: fileName(%s), buff(%p), size(%d)", file.c_str(),
				 static_cast<void*>(data.data()), 12345) }));
	unlink(file.c_str());
}

TEST_F(DumpUtilsTest, RefusesMissingArgumentsWithoutCreatingAFile)
{
	std::string file = std::string(RP_DUMP_DIR) + "empty_test.raw";
	uint8_t byte = 1;
	struct Case {
		const char* name;
		const void* buff;
		uint32_t size;
	};
	for (const Case& c : { Case{ file.c_str(), &byte, 0 }, Case{ file.c_str(), nullptr, 1 },
			       Case{ nullptr, &byte, 1 } }) {
		log.Clear();
		EXPECT_EQ(saveBuffToFile(c.name, c.buff, c.size), -1);
		// Passing a null pointer to %s is undefined in standard C++, so the expected text is
		// spelled out here.
		std::string shown = c.name ? c.name : "(null)";
		EXPECT_TRUE(log.Contains(
			ANDROID_LOG_ERROR, kTag,
			Format("saveBuffToFile: failed fileName(%s), buff(%p), size(%d)",
			       shown.c_str(), c.buff, c.size)));
	}
	// Two of the three cases name this file, so its absence shows that the arguments are checked
	// before an open could create it.
	EXPECT_NE(access(file.c_str(), F_OK), 0);
}

TEST_F(DumpUtilsTest, MissingDirectoryGivesTheErrnoLine)
{
	uint8_t byte = 1;
	EXPECT_EQ(saveBuffToFile("/nonexistent-dir/x.raw", &byte, 1), -1);
	EXPECT_TRUE(log.Contains(ANDROID_LOG_ERROR, kTag,
				 Format("saveBuffToFile: failed open file, errno = %d, reason = %s",
					ENOENT, strerror(ENOENT))));
}

// A full disk (/dev/full takes the open and refuses every write): a large
// dump fails in the write itself; a small one is taken into the stream's
// buffer and lost only when the close flushes it. Both are failures.
TEST_F(DumpUtilsTest, AWriteRefusedByTheDiskFailsAlsoWhenOnlyTheCloseSeesIt)
{
	for (size_t size : { size_t{ 1 } << 16, size_t{ 16 }, size_t{ 1 } }) {
		SCOPED_TRACE(size);
		// Messages is compared as a whole list below, so lines left from the previous size would
		// fail the comparison.
		log.Clear();
		std::vector<uint8_t> data(size, 1);
		EXPECT_EQ(saveBuffToFile("/dev/full", data.data(), static_cast<uint32_t>(size)), -1);
		EXPECT_EQ(log.Messages(kTag),
			  (std::vector<std::string>{
				  Format("saveBuffToFile: fileName(%s), buff(%p), size(%d)", "/dev/full",
					 static_cast<void*>(data.data()), static_cast<int>(size)),
				  "saveBuffToFile: failed write file",
			  }));
	}
}

} // namespace
