// Where the demo's results go: the output folder, the file names that
// carry each image's geometry, one progress line per step and the summary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace demo {

enum class Outcome { Ok, Failed, Skipped };

// What one step did, as the user sees it.
struct StepResult {
	std::string step;   // what ran
	std::string client; // through which client
	Outcome outcome = Outcome::Ok;
	double milliseconds = 0;        // the client's work, completions included
	std::vector<std::string> files; // names inside the output folder
	std::string note;               // a detail: sizes, frame numbers, or why it failed
	std::string inputPicture;       // the picture a step changed, shown beside its results
	int asyncRequests = 0;          // asynchronous requests the client took
};

class OutputDir
{
public:
	// False, with the reason, when the folder cannot be made or written.
	bool Open(const std::string& path, std::string* error);
	const std::string& path() const { return mPath; }

	// Writes one file as WriteOutputFile does.
	bool Write(const std::string& name, const uint8_t* data, size_t size, std::string* error) const;

private:
	std::string mPath;
};

// Writes `size` bytes as the file `name` in `folder`. The bytes go to a new
// file of the demo's own in that folder, which then takes the name: what
// was there before is replaced, never written through (a symbolic or hard
// link planted at the name is replaced and its target left alone; a FIFO
// is replaced, not opened). False, with the reason and the file's path,
// when it cannot (a folder at the name, a full disk); nothing of it is left
// in the folder then.
bool WriteOutputFile(const std::string& folder, const std::string& name, const uint8_t* data,
		     size_t size, std::string* error);
bool WriteOutputFile(const std::string& folder, const std::string& name, const std::string& bytes,
		     std::string* error);

// File names: "<what>_<width>x<height>.<kind>", e.g. mirror_1920x1080.nv21.
std::string ImageName(const std::string& what, int32_t width, int32_t height, const std::string& kind);

class Report
{
public:
	explicit Report(int totalSteps) : mTotal(totalSteps) {}

	// Prints the step's progress line and keeps it for the summary.
	void Add(const StepResult& result);
	void PrintSummary(const std::string& outputDir) const;
	bool AllSucceeded() const;

private:
	int mTotal;
	std::vector<StepResult> mResults;
};

} // namespace demo
