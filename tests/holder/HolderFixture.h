// What the frame holder client tests share: the frame holder stand-in,
// reset per test, a log capture, and buffer references to hand around.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "frameholderstub/FrameHolderStub.h"
#include "resourcepool/TBMHolderClient.h"

namespace holdertest {

constexpr const char* kTag = "TBMHolderClient";

// Distinct held-buffer references; the client never looks behind them.
inline void* Buf(int index)
{
	static char buffers[256];
	return &buffers[index];
}

inline rptest::LogLine Error(const std::string& message)
{
	return { ANDROID_LOG_ERROR, kTag, message };
}

inline rptest::LogLine Info(const std::string& message)
{
	return { ANDROID_LOG_INFO, kTag, message };
}

inline std::vector<frameholderstub::CallKind> Kinds(const std::vector<frameholderstub::Call>& calls)
{
	std::vector<frameholderstub::CallKind> kinds;
	for (const frameholderstub::Call& call : calls)
		kinds.push_back(call.kind);
	return kinds;
}

template <typename Record>
bool BytesZero(const Record& record, size_t from, size_t to)
{
	const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
	for (size_t i = from; i < to; i++)
		if (bytes[i] != 0)
			return false;
	return true;
}

class HolderTest : public ::testing::Test
{
protected:
	void SetUp() override { frameholderstub::Reset(); }

	std::vector<rptest::LogLine> Lines() const { return mLog.Lines(kTag); }

	rptest::LogCapture mLog;
};

} // namespace holdertest

namespace frameholderstub {
inline std::ostream& operator<<(std::ostream& out, CallKind kind)
{
	return out << CallKindName(kind);
}
} // namespace frameholderstub
