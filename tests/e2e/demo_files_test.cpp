// The demo's own files: an output never goes through what was planted at
// its name (a link is not followed, a FIFO not opened), and the input is
// checked on what was opened, not looked at by path and opened again. A
// call that would block on a FIFO is freed by a watchdog, so the test
// fails instead of hanging.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "Arguments.h"
#include "HostBuffer.h"
#include "Input.h"
#include "Output.h"

namespace {

namespace fs = std::filesystem;

// Another process's move at the worst moment: right after the input was
// looked at by path, a FIFO takes its name. Every look by path in this
// process goes through here (the executable's own definition comes before
// the C library's); all but the armed one are plain.
std::string sSwapPath;
std::string sSwapFifo;

void SwapAfterLook(const char* path)
{
	if (!sSwapPath.empty() && sSwapPath == path) {
		std::rename(sSwapFifo.c_str(), path);
		sSwapPath.clear();
	}
}

} // namespace

extern "C" int stat(const char* __restrict path, struct stat* __restrict buf) noexcept
{
	const int result = fstatat(AT_FDCWD, path, buf, 0);
	SwapAfterLook(path);
	return result;
}

extern "C" int stat64(const char* __restrict path, struct stat64* __restrict buf) noexcept
{
	const int result = fstatat64(AT_FDCWD, path, buf, 0);
	SwapAfterLook(path);
	return result;
}

namespace {

std::string ReadFile(const fs::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
	std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Entries(const fs::path& folder)
{
	std::vector<std::string> names;
	for (const fs::directory_entry& entry : fs::directory_iterator(folder))
		names.push_back(entry.path().filename().string());
	std::sort(names.begin(), names.end());
	return names;
}

// Runs `call`; when it has not returned after a while, it is taken to
// block in an open of `fifo`, which is then opened from the other end
// (`access`: the watchdog's end) and drained to set it free. True when the
// watchdog was needed.
bool BlockedOnFifo(const std::function<void()>& call, const fs::path& fifo, int access)
{
	std::future<void> done = std::async(std::launch::async, call);
	if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
		done.get();
		return false;
	}
	// Without a reader a writing end cannot open yet: try until the call
	// has opened its end, or has returned after all.
	int fd = -1;
	while (fd < 0 && done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
		fd = open(fifo.c_str(), access | O_NONBLOCK | O_CLOEXEC);
	if (fd >= 0) {
		fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
		char sink[4096];
		if (access == O_RDONLY)
			while (read(fd, sink, sizeof(sink)) > 0) {
			}
		close(fd);
	}
	done.get();
	return true;
}

class DemoFilesTest : public testing::Test
{
protected:
	void SetUp() override
	{
		std::string pattern = (fs::temp_directory_path() / "rp_demo_files_XXXXXX").string();
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		mDir = pattern;
		mOut = mDir / "out";
		fs::create_directories(mOut);
		mVictim = mDir / "victim";
		WriteFile(mVictim, kVictimBytes);
	}
	void TearDown() override
	{
		sSwapPath.clear();
		std::error_code ec;
		fs::remove_all(mDir, ec);
	}

	static constexpr const char* kVictimBytes = "not the demo's to write";

	fs::path mDir, mOut, mVictim;
};

// What is planted at an output's name before it is written.
enum class Planted { Nothing, SymlinkToFile, HardLinkToFile, Fifo, Folder, SymlinkToFolder };

TEST_F(DemoFilesTest, AnOutputReplacesWhatWasPlantedAtItsNameOrIsRefused)
{
	struct Case {
		const char* name;
		Planted planted;
		bool written; // false: refused, and what was planted stays
	};
	const Case cases[] = {
		{ "nothing", Planted::Nothing, true },
		{ "a symbolic link to a file outside", Planted::SymlinkToFile, true },
		{ "a hard link to a file outside", Planted::HardLinkToFile, true },
		{ "a FIFO", Planted::Fifo, true },
		{ "a folder", Planted::Folder, false },
		{ "a symbolic link to a folder", Planted::SymlinkToFolder, true },
	};
	const std::string bytes = "the demo's result";
	demo::OutputDir out;
	std::string error;
	ASSERT_TRUE(out.Open(mOut.string(), &error)) << error;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		const fs::path target = mOut / "result_4x4.nv21";
		const fs::path folder = mDir / "folder";
		WriteFile(mVictim, kVictimBytes);
		fs::create_directories(folder);
		WriteFile(folder / "inside", "kept");
		switch (c.planted) {
		case Planted::Nothing:
			break;
		case Planted::SymlinkToFile:
			fs::create_symlink(mVictim, target);
			break;
		case Planted::HardLinkToFile:
			fs::create_hard_link(mVictim, target);
			break;
		case Planted::Fifo:
			ASSERT_EQ(mkfifo(target.c_str(), 0600), 0) << std::strerror(errno);
			break;
		case Planted::Folder:
			fs::create_directories(target / "inside");
			break;
		case Planted::SymlinkToFolder:
			fs::create_directory_symlink(folder, target);
			break;
		}

		bool ok = false;
		error.clear();
		const bool blocked = BlockedOnFifo(
			[&] {
				ok = out.Write(target.filename().string(),
					       reinterpret_cast<const uint8_t*>(bytes.data()),
					       bytes.size(), &error);
			},
			target, O_RDONLY);
		EXPECT_FALSE(blocked) << "the output was opened as the FIFO planted at its name";
		EXPECT_EQ(ok, c.written) << error;
		EXPECT_EQ(ReadFile(mVictim), kVictimBytes) << "written through a link";
		EXPECT_EQ(ReadFile(folder / "inside"), "kept");
		if (c.written) {
			// Read only a regular file: a FIFO left there would block the read.
			const bool regular = fs::is_regular_file(fs::symlink_status(target));
			EXPECT_TRUE(regular);
			if (regular) {
				EXPECT_EQ(ReadFile(target), bytes);
			}
		} else {
			EXPECT_EQ(error, "cannot write '" + target.string() + "': Is a directory");
			EXPECT_TRUE(fs::is_directory(fs::symlink_status(target)));
			EXPECT_TRUE(fs::exists(target / "inside"));
		}
		// Nothing else is left in the folder, no temporary file either.
		EXPECT_EQ(Entries(mOut), std::vector<std::string>{ "result_4x4.nv21" });
		std::error_code ec;
		fs::remove_all(target, ec);
	}
}

class DemoInputTest : public DemoFilesTest
{
protected:
	// An NV12 input of 4x4 (24 bytes) at `path`.
	demo::Options Nv12(const fs::path& path)
	{
		demo::Options options;
		options.input = demo::InputKind::Nv12;
		options.file = path.string();
		options.width = 4;
		options.height = 4;
		return options;
	}

	// Loads the input; a load that blocks in the open of `fifo` is freed
	// from the writing end and counted as blocked.
	bool Load(const demo::Options& options, const fs::path& fifo, demo::Input* input,
		  std::string* error, bool* blocked)
	{
		bool ok = false;
		*blocked = BlockedOnFifo([&] { ok = demo::LoadInput(options, input, error); }, fifo,
					 O_WRONLY);
		return ok;
	}

	const std::string kImage = std::string(24, '\x5a');
};

TEST_F(DemoInputTest, AFifoAsInputIsRefusedWithoutWaitingForAWriter)
{
	const fs::path fifo = mDir / "input.nv12";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
	demo::Input input;
	std::string error;
	bool blocked = false;
	EXPECT_FALSE(Load(Nv12(fifo), fifo, &input, &error, &blocked));
	EXPECT_FALSE(blocked);
	EXPECT_EQ(error, "'" + fifo.string() + "' is not a regular file");
	EXPECT_EQ(input.nv12.buffer, nullptr) << "a buffer was made for a refused input";
}

// The name is checked and then, between the check and the open, a FIFO is
// put in the file's place. What is read must be what was checked: the
// file read whole, or the FIFO refused; never an open that waits on it.
TEST_F(DemoInputTest, AFifoSwappedInAfterALookByPathIsNeverWaitedOn)
{
	const fs::path file = mDir / "input.nv12";
	const fs::path fifo = mDir / "swap.fifo";
	WriteFile(file, kImage);
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
	sSwapFifo = fifo.string();
	sSwapPath = file.string();

	demo::Input input;
	std::string error;
	bool blocked = false;
	const bool ok = Load(Nv12(file), file, &input, &error, &blocked);
	EXPECT_FALSE(blocked) << "the input was opened again after its check, and waited on the "
				 "FIFO put in its place";
	if (ok) {
		ASSERT_NE(input.nv12.buffer, nullptr);
		EXPECT_EQ(std::string(input.nv12.buffer->data(),
				      input.nv12.buffer->data() + input.nv12.buffer->size()),
			  kImage);
	} else {
		EXPECT_EQ(error, "'" + file.string() + "' is not a regular file");
	}
}

TEST_F(DemoInputTest, ARegularInputIsReadWholeAndAWrongSizeRefused)
{
	const fs::path file = mDir / "input.nv12";
	WriteFile(file, kImage);
	demo::Input input;
	std::string error;
	bool blocked = false;
	ASSERT_TRUE(Load(Nv12(file), file, &input, &error, &blocked)) << error;
	EXPECT_EQ(std::string(input.nv12.buffer->data(),
			      input.nv12.buffer->data() + input.nv12.buffer->size()),
		  kImage);

	WriteFile(file, kImage + "x");
	demo::Input longer;
	EXPECT_FALSE(Load(Nv12(file), file, &longer, &error, &blocked));
	EXPECT_EQ(error, "'" + file.string() + "' has 25 bytes; NV12 4x4 needs exactly 24");
	EXPECT_FALSE(Load(Nv12(mDir / "missing"), file, &longer, &error, &blocked));
	EXPECT_EQ(error,
		  "cannot open '" + (mDir / "missing").string() + "': No such file or directory");
}

} // namespace
