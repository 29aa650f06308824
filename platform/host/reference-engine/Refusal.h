// Every reason the engine refuses or fails a request: its status and the
// text of its log line, in one table that the README and the tests follow.
// A line's text is its template with each {field} replaced by the value
// the refusal gives for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace refengine {

enum class Reason {
	NoRequest,
	SessionNotOpen,
	InputCount,
	OutputCount,
	NoMetadata,
	Format,
	BayerPacking,
	NoHandle,
	UnknownHandle,
	RetiredHandle,
	LayoutMismatch,
	ImageSize,
	DescribedSize,
	OddSize,
	Stride,
	BufferTooSmall,
	UnpackSize,
	JpegSize,
	JpegTooLarge,
	EncoderFailed,
	NoMemory,
	NoThread,
	Failed,
};

struct ReasonInfo {
	Reason reason;
	uint32_t status;  // the status half of the result
	const char* name; // short name, for tables and test names
	const char* line; // template of the log line
};

// The table, in the order of the enum.
const ReasonInfo* Reasons(size_t* count);
const ReasonInfo& InfoOf(Reason reason);

// Appended to the line of an asynchronous request that is refused or fails:
// its completion runs all the same.
constexpr const char* kStillCompletesSuffix = "; its completion still runs once";

struct Field {
	const char* name;
	std::string value;
};

// The template of `reason` with its fields filled in.
std::string LineOf(Reason reason, std::initializer_list<Field> fields);

// One refusal: why, and its line.
struct Refusal {
	Reason reason = Reason::Failed;
	std::string line;

	uint32_t Status() const { return InfoOf(reason).status; }
};

// A refusal of `reason` with its line made from `fields`.
Refusal Refuse(Reason reason, std::initializer_list<Field> fields);

} // namespace refengine
