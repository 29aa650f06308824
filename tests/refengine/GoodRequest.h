// A well-formed request of each session type, with buffers of its own, and
// a runner that sends it the way a client does and reports what a caller
// and the log see. Refusal cases start from one and break one thing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PostprocRecords.h"
#include "RefTestSupport.h"

namespace reftest {

class GoodRequest
{
public:
	static constexpr int32_t kWidth = 64;
	static constexpr int32_t kHeight = 32;
	static constexpr int32_t kFrame = 3;
	static constexpr size_t kJpegCapacity = 16384;
	static constexpr uint8_t kOutputFill = 0x5a;

	explicit GoodRequest(int32_t sessionType);

	int32_t sessionType() const { return mSessionType; }
	PostprocProcessParams& params() { return mParams; }
	GuardedBuffer& input() { return *mInput; }
	GuardedBuffer& output() { return *mOutput; }

	// A buffer that lives as long as the request.
	GuardedBuffer& Keep(std::unique_ptr<GuardedBuffer> buffer);

	// Makes the one output entry point at the input's buffer.
	void AliasOutputToInput();

	// The packed RAW private block's givenRawBppType (RAW session types).
	void SetGivenRawBppType(int32_t bpp);

private:
	int32_t mSessionType;
	PostprocProcessParams mParams;
	std::unique_ptr<GuardedBuffer> mInput;
	std::unique_ptr<GuardedBuffer> mOutput;
	std::vector<std::unique_ptr<GuardedBuffer>> mKept;
	Raw2yuvPrivate mRaw2yuv{};
	RawUnpackPrivate mUnpack{};
	Raw2JpegPrivate mRaw2jpeg{};
	IpeReprocPrivate mReproc{};
	IpeStreamingPrivate mStreaming{};
	uint8_t mJpegByte = 0;
};

// True for the session types whose completions run on engine threads.
bool IsAsynchronousType(int32_t sessionType);

// What one request gave: its result, its completions, and the reference
// engine's log lines.
struct Outcome {
	uint32_t status = 0;
	uint32_t value = 0;
	int completions = 0;
	std::vector<std::string> lines;
};

// Sends `request` on a new session of its type, with a completion for the
// asynchronous types (unless `withCompletion` is false: RAW to JPEG is then
// done inside the call); waits for the completion, then ends the session.
Outcome Send(GoodRequest& request, bool withCompletion = true);

// The session types 0 to 9, and a readable name of each for test names.
std::vector<int32_t> AllSessionTypes();
std::string SessionTypeName(int32_t sessionType);

// How the engine's lines name the session type: "IPE reprocess".
std::string SessionName(int32_t sessionType);

} // namespace reftest
