// Shared pieces of the synchronous client tests: a fixture that owns the
// engine and adaptation stand-ins, the buffer registry and a log capture,
// and readers that turn what the stand-ins saw into comparable values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EngineRecords.h"
#include "LogCapture.h"
#include "PostprocRecords.h"
#include "adaptstub/AdaptStub.h"
#include "enginestub/EngineStub.h"
#include "hostplatform/HostBuffers.h"

// The stand-in's entries, for sessions a test opens itself.
extern "C" PostprocHandle CameraPostProc_Create(const PostprocSessionParams* params);

namespace synctest {

using rptest::LogLine;
using rptest::SessionRecord;

inline LogLine Info(const std::string& tag, const std::string& message)
{
	return { ANDROID_LOG_INFO, tag, message };
}

inline LogLine Error(const std::string& tag, const std::string& message)
{
	return { ANDROID_LOG_ERROR, tag, message };
}

inline LogLine Debug(const std::string& tag, const std::string& message)
{
	return { ANDROID_LOG_DEBUG, tag, message };
}

// The engine calls since `from`, one word each: "Query" for the IPE
// reprocess query, "Create(3)#1" for a create of that session type that
// opened session 1 ("#null": refused), "Process#2", "Release#2", "Destroy#2" with the
// 1-based session number (0: not a session the stand-in knows).
std::vector<std::string> CallWords(size_t from = 0);

// The stand-in's number of the session now at `handle`, 0 if none (the
// engine gives a destroyed session's address to the next one, so the
// handle alone does not name one session), and how many calls of `kind`
// reached session `sessionId`.
int SessionAt(PostprocHandle handle);
size_t CallsOnSession(enginestub::CallKind kind, int sessionId);

// A session of `sessionType` opened by the test itself.
PostprocHandle DirectSession(int32_t sessionType);

// The bytes the stand-in kept of a request: buffer lists and cb blanked,
// and privateData blanked as well, since it points into the client's stack.
std::vector<uint8_t> ComparableBytes(const enginestub::ProcessCall& call);
// The same view of a record built by a test.
std::vector<uint8_t> ComparableBytes(const PostprocProcessParams& expected);

using rptest::BytesOf;
using rptest::Entry;
bool SameEntry(const PostprocBuffer& a, const PostprocBuffer& b);

// 24 bytes 1, 2, ..., 24 and 16 bytes 0xa0, 0xa1, ...: recognisable blocks.
using rptest::FillPassThrough;
void FillTailBlock(uint8_t (&block)[16]);

class SyncClientTest : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;

	// Registered image buffers and a metadata block.
	alignas(16) uint8_t mSrc[4096];
	alignas(16) uint8_t mDst[4096];
	alignas(16) uint8_t mMeta[256];
	void* mSrcHandle = nullptr;
	void* mDstHandle = nullptr;

	// A request of the IPE reprocess or ML AWB kind (their records share
	// these field names) from mSrc to mDst with mMeta, each stride its
	// width, every other field zero.
	template <typename Info>
	Info ImageRequest(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight)
	{
		Info info;
		std::memset(&info, 0, sizeof(info));
		info.srcAddr = mSrc;
		info.srcWidth = srcWidth;
		info.srcHeight = srcHeight;
		info.srcStride = srcWidth;
		info.dstAddr = mDst;
		info.dstWidth = dstWidth;
		info.dstHeight = dstHeight;
		info.dstStride = dstWidth;
		info.pCameraMetadata = mMeta;
		return info;
	}

	rptest::LogCapture log;
};

} // namespace synctest
