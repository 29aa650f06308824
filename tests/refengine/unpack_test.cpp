// RAW unpack: every packed layout to 16-bit samples, bit exact against a
// packer written from the layout's definition.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>

#include "RefTestSupport.h"
#include "refengine/ReferenceEngine.h"

namespace {

using reftest::EngineSession;
using reftest::Entry;
using reftest::GuardedBuffer;

// Packs known samples, has the engine unpack them and compares the result sample by sample. The
// layout table feeds RunUnpack through two parameterised tests, one reading the output as soon as
// Process returns and one waiting for the completion callback first. RunUnpack expects an open
// session from its caller and builds the rest of the request itself. A second table holds requests
// that must fail with a given status and leave the output as it was.
struct UnpackCase {
	const char* name;
	int32_t format;
	int32_t givenRawBppType;
	// Used by the test alone to mask and pack samples; the engine has to derive the depth from the
	// format and givenRawBppType.
	int bits;
	int32_t width;
	int32_t height;
	int32_t srcPad; // bytes after each packed row (0: tight, unregistered stride)
	int32_t dstPad; // bytes after each unpacked row
	int32_t dstFormat;
};

// Widths such as 18 for RAW10 and 15 for RAW12 end in a partly filled group. In the kFormatRaw32
// rows the bpp field picks the depth, with 0 giving 10 bits, while kFormatRaw38 and kFormatRaw37
// imply 12 and 16.
const UnpackCase kUnpackCases[] = {
	{ "raw10", kFormatRaw32, 0, 10, 16, 6, 0, 0, kFormatUnpacked22 },
	{ "raw10_partial_group_padded", kFormatRaw32, 0, 10, 18, 5, 3, 6, kFormatUnpacked22 },
	{ "raw10_output_32", kFormatRaw32, 0, 10, 8, 2, 0, 0, kFormatRaw32 },
	{ "raw12_code38", kFormatRaw38, 0, 12, 14, 4, 0, 0, kFormatUnpacked22 },
	{ "raw12_code32", kFormatRaw32, 12, 12, 15, 3, 2, 0, kFormatUnpacked22 },
	{ "raw14_code32", kFormatRaw32, 14, 14, 12, 4, 0, 2, kFormatUnpacked22 },
	{ "raw16_code32", kFormatRaw32, 16, 16, 9, 3, 0, 0, kFormatUnpacked22 },
	{ "raw16_code37", kFormatRaw37, 0, 16, 10, 4, 4, 0, kFormatUnpacked22 },
};

// Rounds up to whole groups, because a partial group still occupies all its bytes. Width 18 at 10
// bits gives (18 + 3) / 4 = 5 groups, 25 bytes; width 15 at 12 bits gives 8 pairs, 24 bytes.
size_t PackedRowBytes(int bits, int32_t width)
{
	switch (bits) {
	case 10:
		return (width + 3) / 4 * 5;
	case 12:
		return (width + 1) / 2 * 3;
	case 14:
		return (width + 3) / 4 * 7;
	default:
		return width * 2;
	}
}

class RawUnpackTest : public ::testing::TestWithParam<UnpackCase>
{
};

void RunUnpack(const UnpackCase& c, PostprocHandle session, bool withCompletion)
{
	// Seeding from the size makes a failing case repeat with the same samples; 16 x 6 seeds with
	// 2102.
	std::mt19937 random(c.width * 131 + c.height);
	std::vector<uint16_t> samples(static_cast<size_t>(c.width) * c.height);
	for (auto& s : samples)
		s = static_cast<uint16_t>(random() & ((1u << c.bits) - 1));
	// The extremes of the range must survive too.
	samples[0] = static_cast<uint16_t>((1u << c.bits) - 1);
	// Zero directly beside the maximum shows bits leaking between neighbours that share a packed
	// group. The case must hold at least two samples.
	samples[1] = 0;

	const size_t srcStride = PackedRowBytes(c.bits, c.width) + c.srcPad;
	std::vector<uint8_t> packed =
		reftest::PackBayer(samples, c.width, c.height, c.bits, srcStride);
	// A stride is registered only for padded rows; passing 0 leaves the engine to work out the
	// tight stride from the width.
	GuardedBuffer src(packed.size(), c.srcPad ? static_cast<int32_t>(srcStride) : 0);
	std::memcpy(src.data(), packed.data(), packed.size());

	// Output samples take two bytes: width 18 with 6 bytes of padding gives a stride of 42.
	const size_t dstStride = c.width * 2 + c.dstPad;
	GuardedBuffer dst(dstStride * c.height, c.dstPad ? static_cast<int32_t>(dstStride) : 0, 0,
			  0xee);

	RawUnpackPrivate block{};
	block.givenRawBppType = c.givenRawBppType;
	PostprocProcessParams params;
	params.inputBuffers.push_back(Entry(c.format, c.width, c.height, src));
	params.outputBuffers.push_back(Entry(c.dstFormat, c.width, c.height, dst));
	// The block, the buffers and the callback's state are locals, so the completion has to arrive
	// before this function returns.
	params.privateData = &block;
	params.requestValid = 1;
	params.frameNum = 7;

	std::mutex mutex;
	std::condition_variable done;
	int completions = 0;
	if (withCompletion) {
		params.cb = [&](int frameNum) {
			EXPECT_EQ(frameNum, 7);
			// Notifying while the lock is held keeps the waiter from returning and destroying the
			// condition variable during the call.
			std::lock_guard<std::mutex> lock(mutex);
			completions++;
			done.notify_all();
		};
	}
	PostprocResult result = CameraPostProc_Process(session, &params);
	EXPECT_EQ(PostprocResultStatus(result), 0u);
	if (withCompletion) {
		// The predicate covers a callback that ran before the wait began as well as spurious
		// wakeups. The timeout turns a lost completion into a failure instead of a hang.
		std::unique_lock<std::mutex> lock(mutex);
		ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(60),
					  [&] { return completions > 0; }));
	}

	for (int32_t y = 0; y < c.height; y++) {
		const uint8_t* row = dst.data() + y * dstStride;
		for (int32_t x = 0; x < c.width; x++)
			ASSERT_EQ(reftest::Sample16(row, x), samples[y * c.width + x])
				<< "x " << x << " y " << y;
		// With a stride of 42 and width 18, bytes 36 to 41 must keep the 0xee fill; tight rows
		// skip this loop.
		for (int32_t pad = 0; pad < c.dstPad; pad++)
			ASSERT_EQ(row[c.width * 2 + pad], 0xee) << "row padding written, y " << y;
	}
}

// No callback is set, so the output must be complete by the time Process returns.
TEST_P(RawUnpackTest, SynchronousWithoutCompletionIsBitExact)
{
	EngineSession session(kSessionRawUnpack);
	ASSERT_NE(session.handle(), nullptr);
	RunUnpack(GetParam(), session.handle(), false);
}

TEST_P(RawUnpackTest, WithCompletionIsBitExact)
{
	EngineSession session(kSessionRawUnpackWithCompletion);
	ASSERT_NE(session.handle(), nullptr);
	RunUnpack(GetParam(), session.handle(), true);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RawUnpackTest, ::testing::ValuesIn(kUnpackCases),
			 [](const ::testing::TestParamInfo<UnpackCase>& info) {
				 return info.param.name;
			 });

struct RejectCase {
	const char* name;
	int32_t srcFormat;
	int32_t bpp;
	int32_t srcBytes; // registered size of the source
	int32_t dstWidth; // output entry width
	int32_t dstFormat;
	uint32_t status;
};

// A source of 8 x 2 RAW10 pixels needs 20 bytes; the output 32 bytes.
const RejectCase kRejectCases[] = {
	{ "source_too_small", kFormatRaw32, 0, 19, 8, kFormatUnpacked22, refengine::kStatusBadBuffer },
	{ "unknown_bpp", kFormatRaw32, 11, 20, 8, kFormatUnpacked22, refengine::kStatusUnsupported },
	{ "yuv_source", kFormatYuv54, 0, 20, 8, kFormatUnpacked22, refengine::kStatusUnsupported },
	{ "output_format", kFormatRaw32, 0, 20, 8, kFormatYuv54, refengine::kStatusUnsupported },
	{ "output_size_differs", kFormatRaw32, 0, 20, 6, kFormatUnpacked22,
	  refengine::kStatusBadRequest },
};

class RawUnpackRejectTest : public ::testing::TestWithParam<RejectCase>
{
};

TEST_P(RawUnpackRejectTest, FailsWithoutWritingTheOutput)
{
	const RejectCase& c = GetParam();
	EngineSession session(kSessionRawUnpack);
	// The source is registered without a stride, so the tight layout applies: two groups of 5
	// bytes per row. At 19 bytes the last row is one byte short.
	GuardedBuffer src(c.srcBytes);
	// The output has 32 bytes in every row of the table, so the width 6 case is refused for its
	// differing size and not for lack of room.
	GuardedBuffer dst(32, 0, 0, 0xee);
	RawUnpackPrivate block{};
	block.givenRawBppType = c.bpp;
	PostprocProcessParams params;
	params.inputBuffers.push_back(Entry(c.srcFormat, 8, 2, src));
	params.outputBuffers.push_back(Entry(c.dstFormat, c.dstWidth, 2, dst));
	params.privateData = &block;

	PostprocResult result = CameraPostProc_Process(session.handle(), &params);
	EXPECT_EQ(PostprocResultStatus(result), c.status);
	for (size_t i = 0; i < dst.size(); i++)
		ASSERT_EQ(dst.data()[i], 0xee) << i;
}

INSTANTIATE_TEST_SUITE_P(Requests, RawUnpackRejectTest, ::testing::ValuesIn(kRejectCases),
			 [](const ::testing::TestParamInfo<RejectCase>& info) {
				 return info.param.name;
			 });

} // namespace
