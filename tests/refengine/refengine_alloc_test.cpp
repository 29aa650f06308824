// The engine with its n-th heap allocation refused, n = 1, 2, ... until a
// request goes through: every refused run gives status 6 and one "no
// working memory" line, no exception leaves the engine, and an
// asynchronous request still completes once. This program replaces the
// global operator new (hence a program of its own, and none under
// ThreadSanitizer, whose runtime owns operator new).
#include <gtest/gtest.h>

#include <android/log.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "GoodRequest.h"
#include "RefTestSupport.h"
#include "refengine/ReferenceEngine.h"

namespace {

// Armed on one thread: its n-th allocation from then on fails, once.
thread_local long tUntilFailure = 0;
thread_local bool tFailed = false;

// Bytes allocated on any thread while counting.
std::atomic<bool> gCounting{ false };
std::atomic<size_t> gCountedBytes{ 0 };

void* Allocate(size_t size)
{
	if (gCounting.load(std::memory_order_relaxed))
		gCountedBytes.fetch_add(size, std::memory_order_relaxed);
	if (tUntilFailure > 0 && --tUntilFailure == 0) {
		tFailed = true;
		return nullptr;
	}
	return std::malloc(size == 0 ? 1 : size);
}

// Lines of the engine's tag, kept without allocating: the logger runs
// while an allocation may be refused.
std::mutex gLinesMutex;
char gLines[8][512];
int gLineCount = 0;

void KeepLine(const struct __android_logger_data* data, const char* message)
{
	if (!data->tag || std::string_view(data->tag) != "refengine")
		return;
	std::lock_guard<std::mutex> lock(gLinesMutex);
	if (gLineCount < 8)
		std::snprintf(gLines[gLineCount], sizeof(gLines[0]), "%s", message);
	gLineCount++;
}

std::vector<std::string> TakeLines()
{
	std::lock_guard<std::mutex> lock(gLinesMutex);
	std::vector<std::string> lines(gLines, gLines + std::min(gLineCount, 8));
	gLineCount = 0;
	return lines;
}

std::string PointerText(const void* pointer)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%p", pointer);
	return text;
}

class EngineAllocationTest : public ::testing::TestWithParam<int32_t>
{
protected:
	void SetUp() override { __android_log_set_logger(KeepLine); }
	void TearDown() override { __android_log_set_logger(__android_log_stderr_logger); }
};

TEST_P(EngineAllocationTest, EveryRefusedAllocationIsStatusSixWithOneLine)
{
	const int32_t type = GetParam();
	const bool asynchronous = reftest::IsAsynchronousType(type);
	int refused = 0;
	for (long n = 1; n < 10000; n++) {
		reftest::GoodRequest request(type);
		reftest::EngineSession session(type);
		std::mutex mutex;
		std::condition_variable changed;
		int completions = 0;
		if (asynchronous)
			request.params().cb = [&](int) {
				std::lock_guard<std::mutex> lock(mutex);
				completions++;
				changed.notify_all();
			};
		TakeLines();
		tFailed = false;
		tUntilFailure = n;
		PostprocResult result = CameraPostProc_Process(session.handle(), &request.params());
		tUntilFailure = 0;
		if (asynchronous) {
			std::unique_lock<std::mutex> lock(mutex);
			ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60),
						     [&] { return completions > 0; }));
		}
		const PostprocHandle handle = session.handle();
		session.End();
		std::vector<std::string> lines = TakeLines();
		EXPECT_EQ(completions, asynchronous ? 1 : 0) << n;
		if (!tFailed) {
			EXPECT_EQ(PostprocResultStatus(result), 0u);
			EXPECT_EQ(lines, std::vector<std::string>{});
			break;
		}
		refused++;
		const std::string suffix = asynchronous ? "; its completion still runs once" : "";
		const std::string atEntry =
			"session " + PointerText(handle) +
			" frame 3: no working memory for the request (std::bad_alloc)" + suffix;
		const std::string inWork =
			reftest::SessionName(type) +
			" frame 3: no working memory for the request (std::bad_alloc)" + suffix;
		ASSERT_EQ(PostprocResultStatus(result), refengine::kStatusNoMemory) << n;
		ASSERT_EQ(lines.size(), 1u) << n;
		EXPECT_TRUE(lines[0] == atEntry || lines[0] == inWork) << n << ": " << lines[0];
	}
	EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(SessionTypes, EngineAllocationTest,
			 ::testing::ValuesIn(reftest::AllSessionTypes()),
			 [](const ::testing::TestParamInfo<int32_t>& info) {
				 return reftest::SessionTypeName(info.param);
			 });

// The working memory is kept from one request to the next: a request at a
// size seen before allocates only its bookkeeping (the request's copy, its
// name), a few KiB, however large the image.
struct RepeatCase {
	const char* name;
	int32_t type, inFormat, outFormat;
	size_t inBytes, outBytes;
	int32_t outWidth, outHeight, jpegWidth, jpegHeight;
};

constexpr int32_t kW = 640, kH = 480;
const RepeatCase kRepeatCases[] = {
	{ "jpeg_encode", kSessionJpegEncode, kFormatYuv265, kFormatJpeg33, kW* kH * 3 / 2,
	  kW* kH * 2, kW* kH * 2, 1, 0, 0 },
	{ "jpeg_encode_scaled", kSessionJpegEncode, kFormatYuv54, kFormatJpeg33, kW* kH * 3 / 2,
	  kW* kH * 2, kW* kH * 2, 1, 321, 241 },
	{ "bayer_to_yuv", kSessionBayerToYuv, kFormatRaw32, kFormatYuv54, kW / 4 * 5 * kH,
	  kW* kH * 3 / 2, kW, kH, 0, 0 },
	{ "raw_unpack", kSessionRawUnpack, kFormatRaw32, kFormatUnpacked22, kW / 4 * 5 * kH,
	  kW* kH * 2, kW, kH, 0, 0 },
	{ "ipe_reprocess_scaled", kSessionIpeReprocess, kFormatYuv54, kFormatYuv265, kW* kH * 3 / 2,
	  320 * 240 * 3 / 2, 320, 240, 0, 0 },
	{ "raw_to_jpeg", kSessionRawToJpeg, kFormatRaw32, kFormatJpeg33, kW / 4 * 5 * kH,
	  kW* kH * 2, kW* kH * 2, 1, 0, 0 },
	// The white balance's BGRA frame and its table of near-grey colours
	// are working memory too.
	{ "ml_awb", kSessionMlAwb, kFormatYuv54, kFormatYuv54, kW* kH * 3 / 2, kW* kH * 3 / 2, kW,
	  kH, 0, 0 },
};

class RepeatedRequestTest : public ::testing::TestWithParam<RepeatCase>
{
};

TEST_P(RepeatedRequestTest, ARequestAtASizeSeenBeforeAllocatesNoPlanes)
{
	const RepeatCase& c = GetParam();
	reftest::GuardedBuffer src(c.inBytes);
	reftest::GuardedBuffer dst(c.outBytes);
	for (size_t i = 0; i < c.inBytes; i++)
		src.data()[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
	reftest::EngineSession session(c.type, c.inFormat, c.outFormat);
	RawUnpackPrivate unpack{};
	Raw2yuvPrivate raw2yuv{};
	Raw2JpegPrivate raw2jpeg{};
	IpeReprocPrivate reproc{};
	uint8_t jpegByte = 0;
	PostprocProcessParams params;
	params.inputBuffers.push_back(reftest::Entry(c.inFormat, kW, kH, src));
	params.outputBuffers.push_back(reftest::Entry(c.outFormat, c.outWidth, c.outHeight, dst));
	params.pCameraMetadata = reftest::Metadata();
	params.requestValid = 1;
	params.frameNum = 3;
	params.jpegWidth = c.jpegWidth;
	params.jpegHeight = c.jpegHeight;
	switch (c.type) {
	case kSessionRawUnpack:
		params.privateData = &unpack;
		break;
	case kSessionBayerToYuv:
		params.privateData = &raw2yuv;
		break;
	case kSessionRawToJpeg:
		params.privateData = &raw2jpeg;
		break;
	case kSessionIpeReprocess:
		params.privateData = &reproc;
		break;
	default:
		params.privateData = &jpegByte;
		break;
	}
	size_t bytes[3] = {};
	for (size_t& counted : bytes) {
		gCountedBytes = 0;
		gCounting = true;
		const PostprocResult result = CameraPostProc_Process(session.handle(), &params);
		gCounting = false;
		ASSERT_EQ(PostprocResultStatus(result), 0u);
		counted = gCountedBytes;
	}
	// The first request grows the planes (unless an earlier case did).
	EXPECT_LT(bytes[1], size_t{ 16384 }) << "the first took " << bytes[0];
	EXPECT_LT(bytes[2], size_t{ 16384 }) << "the first took " << bytes[0];
}

INSTANTIATE_TEST_SUITE_P(SessionTypes, RepeatedRequestTest, ::testing::ValuesIn(kRepeatCases),
			 [](const ::testing::TestParamInfo<RepeatCase>& info) {
				 return info.param.name;
			 });

} // namespace

void* operator new(size_t size)
{
	void* p = Allocate(size);
	if (!p)
		throw std::bad_alloc();
	return p;
}

void* operator new[](size_t size)
{
	return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
	return Allocate(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
	return Allocate(size);
}

// The replacements above allocate with malloc, so free is their match; gcc
// sees only the standard operator new at the inlined call sites and would
// warn about every one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void operator delete(void* p) noexcept
{
	std::free(p);
}

void operator delete[](void* p) noexcept
{
	std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
	std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
	std::free(p);
}
