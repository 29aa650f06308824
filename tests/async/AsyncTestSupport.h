// What the tests of the asynchronous clients share: a fixture that owns
// the engine stand-in, the host buffers and a log capture, and helpers to
// compare what the engine received with what a caller asked for.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EngineRecords.h"
#include "LogCapture.h"
#include "PostprocRecords.h"
#include "enginestub/EngineStub.h"
#include "hostplatform/HostBuffers.h"

namespace asynctest {

// A host buffer that the native-handle lookup knows.
struct HostBuffer {
	explicit HostBuffer(size_t size, int32_t stride = 0, int32_t height = 0) : bytes(size, 0x11)
	{
		handle = hostplatform::RegisterBuffer(bytes.data(), bytes.size(), stride, height);
	}

	void* addr() { return bytes.data(); }

	std::vector<uint8_t> bytes;
	void* handle;
};

class AsyncClientTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		enginestub::Reset();
		hostplatform::ClearLookupCalls();
		hostplatform::SetLookupRecording(true); // off by default
	}

	void TearDown() override
	{
		enginestub::WaitForIdle();
		EXPECT_TRUE(enginestub::Violations().empty());
	}

	std::vector<std::string> Messages(const char* tag) const { return log.Messages(tag); }

	rptest::LogCapture log;
};

inline std::vector<enginestub::CallKind> CallKinds()
{
	std::vector<enginestub::CallKind> kinds;
	for (const enginestub::Call& call : enginestub::Calls())
		kinds.push_back(call.kind);
	return kinds;
}

inline size_t CreateCalls()
{
	size_t n = 0;
	for (const enginestub::Call& call : enginestub::Calls())
		n += call.kind == enginestub::CallKind::Create;
	return n;
}

// Every byte of what the engine received equals `expected`, reserved bytes
// included; lists and cb are compared apart.
inline void ExpectRecordBytes(const enginestub::ProcessCall& call, const PostprocProcessParams& expected)
{
	EXPECT_EQ(rptest::ComparableRecord(call.recordBytes),
		  rptest::ComparableRecord(rptest::BytesOf(expected)));
}

using rptest::Entry;
using rptest::SessionRecord;

inline void ExpectEntries(const std::vector<PostprocBuffer>& actual,
			  const std::vector<PostprocBuffer>& expected)
{
	ASSERT_EQ(actual.size(), expected.size());
	for (size_t i = 0; i < actual.size(); i++)
		EXPECT_EQ(std::memcmp(&actual[i], &expected[i], sizeof(PostprocBuffer)), 0)
			<< "entry " << i << ": format " << actual[i].format << " " << actual[i].width
			<< "x" << actual[i].height << " handle " << actual[i].phHandle;
}

// The native-handle lookups made: the client's name, and whether it passed
// its parameters.
using LookupList = std::vector<std::pair<std::string, bool>>;

inline LookupList Lookups()
{
	LookupList out;
	for (const hostplatform::LookupCall& call : hostplatform::LookupCalls())
		out.emplace_back(call.name, call.withParams);
	return out;
}

using rptest::FillPassThrough;

inline void ExpectPassThrough(PostprocProcessParams& expected)
{
	for (int i = 0; i < 16; i++)
		expected.auxBlock[i] = static_cast<uint8_t>(i + 1);
	for (int i = 0; i < 8; i++)
		expected.auxPair[i] = static_cast<uint8_t>(i + 17);
}

// The record a client sends for one of these tests' requests: valid, with
// the caller's flag, the pass-through bytes of FillPassThrough, the tag and
// the metadata; what is particular to a kind is set after.
inline PostprocProcessParams ExpectedRecord(int32_t frameNum, uint8_t auxFlag, uint8_t sourceTag,
					    void* metadata)
{
	PostprocProcessParams expected;
	expected.frameNum = frameNum;
	expected.requestValid = 1;
	expected.auxFlag = auxFlag;
	ExpectPassThrough(expected);
	expected.sourceTag = sourceTag;
	expected.pCameraMetadata = metadata;
	return expected;
}

// The text after `marker` in a log line (the address a client printed).
inline std::string After(const std::string& line, const std::string& marker)
{
	size_t at = line.find(marker);
	return at == std::string::npos ? std::string() : line.substr(at + marker.size());
}

} // namespace asynctest
