// Every reason the reference engine refuses or fails a request: the status
// a caller gets, the one line the log gets, no byte written, and for an
// asynchronous request one completion all the same. A well-formed request
// of every session type gets no such line.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "GoodRequest.h"
#include "LogCapture.h"
#include "Refusal.h"
#include "RefTestSupport.h"
#include "hostplatform/HostBuffers.h"
#include "refengine/ReferenceEngine.h"

namespace {

using hostplatform::BufferDescription;
using hostplatform::BufferLayout;
using refengine::Reason;
using reftest::GoodRequest;
using reftest::GuardedBuffer;

// Gives a handle the same spelling the engine's log line is expected to use. A 64-bit address
// needs about 18 characters with its 0x, and snprintf cuts anything beyond the array.
std::string PointerText(const void* pointer)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%p", pointer);
	return text;
}

// Replaces each occurrence of a placeholder. The search resumes behind the inserted text, so a
// replacement that contains the pattern is not expanded again. The pattern must not be empty,
// since an empty one matches at each position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
	for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
		text.replace(at, from.size(), to);
	return text;
}

// A buffer created by a case, which must stay untouched when it is refused.
GuardedBuffer& Untouched(GoodRequest& r, size_t size, int32_t stride = 0, int32_t height = 0)
{
	// Ownership moves to the request, so the buffer outlives the lambda that made it and its
	// handle is still good when the request is sent.
	return r.Keep(std::make_unique<GuardedBuffer>(size, stride, height, GoodRequest::kOutputFill));
}

// Like Untouched, but the buffer also states which image it holds, which the layout and
// described-size cases set against the request's entry.
GuardedBuffer& UntouchedDescribed(GoodRequest& r, size_t size, const BufferDescription& description)
{
	return r.Keep(std::make_unique<GuardedBuffer>(size, description, GoodRequest::kOutputFill));
}

// Needs a list that is not empty. The reference points into the list, so don't hold it across a
// push_back or clear.
PostprocBuffer& In(GoodRequest& r)
{
	return r.params().inputBuffers[0];
}

PostprocBuffer& Out(GoodRequest& r)
{
	return r.params().outputBuffers[0];
}

int gNotABuffer; // its address is no handle the registry gave

// One row of the table: a well-formed request of sessionType, one defect, and what the caller and
// the log must then see.
struct RefusalCase {
	// Becomes the last part of the gtest name, so it must be unique and hold only letters, digits
	// and underscores.
	const char* name;
	Reason reason;
	// What the call returns: the reason's status, or 0 for a failure that
	// an asynchronous request meets in its work, after the call returned.
	uint32_t status;
	// Also decides how many completions are expected: one for an asynchronous type, none for a
	// synchronous one.
	int32_t sessionType;
	// Breaks one thing of a well-formed request; returns the handle the
	// line names ("%h"), if any.
	std::function<const void*(GoodRequest&)> breakIt;
	// The exact line; "%h" is the named handle, "%j" the byte count of
	// the JPEG the well-formed request makes.
	const char* line;
};

// The lines show the baseline the cases start from: frame 3, 64x32 images, and RAW10 rows of 80
// bytes. Each case leaves the rest of the request valid, so that the one reason under test is what
// the engine reports.
const RefusalCase kCases[] = {
	{ "input_count_two", Reason::InputCount, 1, kSessionIpeReprocess,
	  [](GoodRequest& r) -> const void* {
		  // The second entry is a copy of the valid first one, so the count is the only thing
		  // wrong.
		  r.params().inputBuffers.push_back(In(r));
		  return nullptr;
	  },
	  "IPE reprocess frame 3: has 2 inputs; the session type takes exactly 1" },
	{ "input_count_none_async", Reason::InputCount, 1, kSessionRawUnpackWithCompletion,
	  [](GoodRequest& r) -> const void* {
		  r.params().inputBuffers.clear();
		  return nullptr;
	  },
	  "RAW unpack with completion frame 3: has 0 inputs; the session type takes exactly 1; its "
	  "completion still runs once" },
	{ "output_count_two_jpeg", Reason::OutputCount, 1, kSessionJpegEncode,
	  [](GoodRequest& r) -> const void* {
		  r.params().outputBuffers.push_back(Out(r));
		  return nullptr;
	  },
	  "JPEG encode frame 3: has 2 outputs; the session type takes exactly 1" },
	{ "output_count_none_ife", Reason::OutputCount, 1, kSessionOfflineIfe,
	  [](GoodRequest& r) -> const void* {
		  // This session type takes several outputs, so an empty list is the only count it can be
		  // refused for.
		  r.params().outputBuffers.clear();
		  return nullptr;
	  },
	  "offline IFE frame 3: has 0 outputs; the session type takes 1 or more; its completion "
	  "still "
	  "runs once" },
	{ "no_metadata_awb", Reason::NoMetadata, 1, kSessionMlAwb,
	  [](GoodRequest& r) -> const void* {
		  r.params().pCameraMetadata = nullptr;
		  return nullptr;
	  },
	  "ML AWB frame 3: pCameraMetadata is null; the session type needs the camera metadata" },
	{ "no_metadata_streaming", Reason::NoMetadata, 1, kSessionIpeStreaming,
	  [](GoodRequest& r) -> const void* {
		  // Same defect as the ML AWB case, on an asynchronous type: the line gains the completion
		  // suffix.
		  r.params().pCameraMetadata = nullptr;
		  return nullptr;
	  },
	  "IPE streaming frame 3: pCameraMetadata is null; the session type needs the camera "
	  "metadata; its completion still runs once" },
	{ "format_raw_to_jpeg_source", Reason::Format, 2, kSessionRawToJpeg,
	  [](GoodRequest& r) -> const void* {
		  In(r).format = 12345;
		  return nullptr;
	  },
	  "RAW to JPEG frame 3: input 0 has format 12345; the session type takes 32, 37 or 38 "
	  "there; "
	  "its completion still runs once" },
	{ "format_reprocess_output", Reason::Format, 2, kSessionIpeReprocess,
	  [](GoodRequest& r) -> const void* {
		  Out(r).format = kFormatJpeg33;
		  return nullptr;
	  },
	  "IPE reprocess frame 3: output 0 has format 33; the session type takes 54, 265, 34, 35 "
	  "or "
	  "0x20203859 there" },
	{ "format_jpeg_output", Reason::Format, 2, kSessionJpegEncode,
	  [](GoodRequest& r) -> const void* {
		  // Format 54 is a picture format other session types write, which shows that the accepted
		  // list depends on the session type.
		  Out(r).format = kFormatYuv54;
		  return nullptr;
	  },
	  "JPEG encode frame 3: output 0 has format 54; the session type takes 33 there" },
	{ "format_jpeg_source_raw", Reason::Format, 2, kSessionJpegEncode,
	  [](GoodRequest& r) -> const void* {
		  In(r).format = kFormatRaw32;
		  return nullptr;
	  },
	  "JPEG encode frame 3: input 0 has format 32; the session type takes 54, 265, 34, 35 or "
	  "0x20203859 there" },
	{ "format_unpack_output", Reason::Format, 2, kSessionRawUnpack,
	  [](GoodRequest& r) -> const void* {
		  Out(r).format = kFormatYuv54;
		  return nullptr;
	  },
	  "RAW unpack frame 3: output 0 has format 54; the session type takes 22 or 32 there" },
	{ "bayer_packing", Reason::BayerPacking, 2, kSessionBayerToYuv,
	  [](GoodRequest& r) -> const void* {
		  // The format itself stays a valid 32; only the packing chosen for it is outside 0, 12,
		  // 14 and 16.
		  r.SetGivenRawBppType(7);
		  return nullptr;
	  },
	  "Bayer to YUV frame 3: input 0 has format 32 with givenRawBppType 7; the packings are 0 "
	  "(RAW10), 12, 14 and 16" },
	{ "no_handle", Reason::NoHandle, 3, kSessionBayerToYuv,
	  [](GoodRequest& r) -> const void* {
		  Out(r).phHandle = nullptr;
		  return nullptr;
	  },
	  "Bayer to YUV frame 3: output 0 has no buffer handle (phHandle is null)" },
	{ "unknown_handle", Reason::UnknownHandle, 3, kSessionJpegEncode,
	  [](GoodRequest& r) -> const void* {
		  // The pointer is not null but was never registered, which sets this case apart from both
		  // no_handle and the retired ones.
		  In(r).phHandle = &gNotABuffer;
		  return &gNotABuffer;
	  },
	  "JPEG encode frame 3: input 0 handle %h is no registered buffer" },
	{ "retired_handle_unregistered", Reason::RetiredHandle, 3, kSessionIpeStreaming,
	  [](GoodRequest& r) -> const void* {
		  // Unregistering goes by the data address, while the request still carries the handle
		  // given for it. That handle was once valid, so the reason is RetiredHandle rather than
		  // UnknownHandle.
		  hostplatform::UnregisterBuffer(r.input().data());
		  return r.input().handle();
	  },
	  "IPE streaming frame 3: input 0 handle %h was unregistered (or its address registered "
	  "again); its completion still runs once" },
	{ "retired_handle_registered_again", Reason::RetiredHandle, 3, kSessionRawUnpack,
	  [](GoodRequest& r) -> const void* {
		  // Registering the same address again, even with the same size, retires the handle the
		  // request already carries.
		  hostplatform::RegisterBuffer(r.output().data(), r.output().size());
		  return r.output().handle();
	  },
	  "RAW unpack frame 3: output 0 handle %h was unregistered (or its address registered "
	  "again)" },
	{ "layout_mismatch_yuv", Reason::LayoutMismatch, 3, kSessionIpeReprocess,
	  [](GoodRequest& r) -> const void* {
		  // NV12 and NV21 both take 64 * 32 * 3 / 2 = 3072 bytes at this size, so only the
		  // described layout differs.
		  In(r).phHandle =
			  UntouchedDescribed(r, 64 * 32 * 3 / 2, { BufferLayout::Nv21, 64, 32, 64 }).handle();
		  return nullptr;
	  },
	  "IPE reprocess frame 3: input 0 is NV12 (format 54); its buffer holds NV21" },
	{ "layout_mismatch_packing", Reason::LayoutMismatch, 3, kSessionRawUnpack,
	  [](GoodRequest& r) -> const void* {
		  // 64 pixels take 96 bytes a row as RAW12 and 80 as RAW10. The buffer is thus large
		  // enough for the RAW10 the request claims, and size can't be the reason.
		  In(r).phHandle =
			  UntouchedDescribed(r, 96 * 32, { BufferLayout::Raw12, 64, 32, 96 }).handle();
		  return nullptr;
	  },
	  "RAW unpack frame 3: input 0 is RAW10 (format 32); its buffer holds RAW12" },
	{ "layout_mismatch_jpeg", Reason::LayoutMismatch, 3, kSessionJpegEncode,
	  [](GoodRequest& r) -> const void* {
		  Out(r).phHandle =
			  UntouchedDescribed(r, 16384, { BufferLayout::Nv12, 64, 32, 64 }).handle();
		  return nullptr;
	  },
	  "JPEG encode frame 3: output 0 is JPEG (format 33); its buffer holds NV12" },
	{ "image_size_zero", Reason::ImageSize, 3, kSessionJpegEncode,
	  [](GoodRequest& r) -> const void* {
		  // The lower limit: the height stays 32 and only the width falls below 1.
		  In(r).width = 0;
		  return nullptr;
	  },
	  "JPEG encode frame 3: input 0 is 0x32; the engine takes 1 to 32768 a side and at most "
	  "268435456 pixels" },
	{ "image_size_side", Reason::ImageSize, 3, kSessionOfflineIfe,
	  [](GoodRequest& r) -> const void* {
		  // 40000 x 32 is just 1280000 pixels, so the limit on a side is the one that refuses it.
		  Out(r).width = 40000;
		  return nullptr;
	  },
	  "offline IFE frame 3: output 0 is 40000x32; the engine takes 1 to 32768 a side and at "
	  "most "
	  "268435456 pixels; its completion still runs once" },
	{ "image_size_pixels", Reason::ImageSize, 3, kSessionIpeReprocess,
	  [](GoodRequest& r) -> const void* {
		  // Both sides are within 32768, but together they make 536903680 pixels, above the limit
		  // of 268435456.
		  Out(r).width = 32768;
		  Out(r).height = 16385;
		  return nullptr;
	  },
	  "IPE reprocess frame 3: output 0 is 32768x16385; the engine takes 1 to 32768 a side and "
	  "at "
	  "most 268435456 pixels" },
	{ "described_size", Reason::DescribedSize, 3, kSessionIpeReprocess,
	  [](GoodRequest& r) -> const void* {
		  // The buffer has 12288 bytes where a 64x32 NV21 image needs 3072, so the refusal comes
		  // from the described size and not from a lack of room.
		  Out(r).phHandle = UntouchedDescribed(r, 128 * 64 * 3 / 2,
						       { BufferLayout::Nv21, 128, 64, 128 })
					    .handle();
		  return nullptr;
	  },
	  "IPE reprocess frame 3: output 0 is 64x32; its buffer holds a 128x64 image" },
	{ "odd_size_bayer_to_yuv", Reason::OddSize, 2, kSessionBayerToYuv,
	  [](GoodRequest& r) -> const void* {
		  // 63 is within the size limits. It fails because the RGGB pattern repeats in cells of
		  // two by two pixels.
		  In(r).width = 63;
		  return nullptr;
	  },
	  "Bayer to YUV frame 3: input 0 is 63x32; the RGGB demosaic needs an even width and "
	  "height" },
	{ "stride", Reason::Stride, 3, kSessionIpeReprocess,
	  [](GoodRequest& r) -> const void* {
		  // The byte count is right for 64x32 NV21; only the stride of 10 is below the 64 bytes a
		  // row needs.
		  Out(r).phHandle = Untouched(r, 64 * 32 * 3 / 2, 10).handle();
		  return nullptr;
	  },
	  "IPE reprocess frame 3: output 0 is 64 pixels wide NV21 and needs 64 bytes a row; its "
	  "buffer's stride is 10" },
	{ "buffer_too_small_output", Reason::BufferTooSmall, 3, kSessionIpeReprocess,
	  [](GoodRequest& r) -> const void* {
		  // 1920 * 1080 = 2073600 bytes hold the luma plane alone. The chroma plane adds 1036800,
		  // which gives the 3110400 in the line.
		  Out(r).width = 1920;
		  Out(r).height = 1080;
		  Out(r).phHandle = Untouched(r, 2073600, 1920).handle();
		  return nullptr;
	  },
	  "IPE reprocess frame 3: output 0 is 1920x1080 NV21 at stride 1920 and needs 3110400 "
	  "bytes; "
	  "its buffer holds 2073600" },
	{ "buffer_too_small_source", Reason::BufferTooSmall, 3, kSessionRawToJpeg,
	  [](GoodRequest& r) -> const void* {
		  // RAW10 packs 4 pixels in 5 bytes, so a row of 64 takes 80. Doubling the height asks for
		  // 80 * 64 = 5120 bytes of a buffer made for 32 rows, 2560.
		  In(r).height = 64;
		  return nullptr;
	  },
	  "RAW to JPEG frame 3: input 0 is 64x64 RAW10 at stride 80 and needs 5120 bytes; its "
	  "buffer "
	  "holds 2560; its completion still runs once" },
	{ "buffer_too_small_scanline", Reason::BufferTooSmall, 3, kSessionMlAwb,
	  [](GoodRequest& r) -> const void* {
		  // The chroma plane starts after 40 registered rows.
		  Out(r).phHandle = Untouched(r, 64 * 32 * 3 / 2, 64, 40).handle();
		  // Chroma begins at 64 * 40 = 2560 and has 16 rows of 64 bytes, so the image ends at
		  // 3584. With 32 luma rows the same 3072 bytes would have been enough.
		  return nullptr;
	  },
	  "ML AWB frame 3: output 0 is 64x32 NV12 at stride 64 and needs 3584 bytes; its buffer "
	  "holds 3072" },
	{ "unpack_size", Reason::UnpackSize, 1, kSessionRawUnpack,
	  [](GoodRequest& r) -> const void* {
		  // The smaller image would fit the buffer; it is refused because the unpack keeps the
		  // input's size and does not scale.
		  Out(r).width = 32;
		  Out(r).height = 16;
		  return nullptr;
	  },
	  "RAW unpack frame 3: output 0 is 32x16; the unpack writes the input's 64x32" },
	{ "jpeg_size_encode", Reason::JpegSize, 1, kSessionJpegEncode,
	  [](GoodRequest& r) -> const void* {
		  // The width alone breaks the limit, and the product with 1080 does not fit 32 bits, so a
		  // check on a 32-bit product could wrap.
		  r.params().jpegWidth = INT_MAX;
		  r.params().jpegHeight = 1080;
		  return nullptr;
	  },
	  "JPEG encode frame 3: the JPEG size 2147483647x1080 is beyond the engine's limits (32768 "
	  "a "
	  "side, 268435456 pixels)" },
	{ "jpeg_size_raw_to_jpeg", Reason::JpegSize, 1, kSessionRawToJpeg,
	  [](GoodRequest& r) -> const void* {
		  r.params().jpegWidth = INT_MAX;
		  r.params().jpegHeight = INT_MAX;
		  return nullptr;
	  },
	  "RAW to JPEG frame 3: the JPEG size 2147483647x2147483647 is beyond the engine's limits "
	  "(32768 a side, 268435456 pixels); its completion still runs once" },
	{ "jpeg_size_pixels", Reason::JpegSize, 1, kSessionJpegEncode,
	  [](GoodRequest& r) -> const void* {
		  r.params().jpegWidth = 32768;
		  r.params().jpegHeight = 16385;
		  return nullptr;
	  },
	  "JPEG encode frame 3: the JPEG size 32768x16385 is beyond the engine's limits (32768 a "
	  "side, 268435456 pixels)" },
	{ "jpeg_too_large_raw_to_jpeg", Reason::JpegTooLarge, 0, kSessionRawToJpeg,
	  [](GoodRequest& r) -> const void* {
		  // The size of a JPEG is known only once it is encoded. This asynchronous call has
		  // returned 0 by then, and the failure shows in the line and the completion.
		  Out(r).phHandle = Untouched(r, 500).handle();
		  return nullptr;
	  },
	  "RAW to JPEG frame 3: the JPEG takes %j bytes; output 0's buffer holds 500; its "
	  "completion "
	  "still runs once" },
	{ "jpeg_too_large_encode", Reason::JpegTooLarge, 4, kSessionJpegEncode,
	  [](GoodRequest& r) -> const void* {
		  // The synchronous counterpart of the case above: the encoding ends before the call
		  // returns, so the caller gets the status 4 itself.
		  Out(r).phHandle = Untouched(r, 300).handle();
		  return nullptr;
	  },
	  "JPEG encode frame 3: the JPEG takes %j bytes; output 0's buffer holds 300" },
};

// googletest finds this by argument lookup and prints the case's name where it would otherwise
// dump the struct's bytes.
void PrintTo(const RefusalCase& c, std::ostream* out)
{
	*out << c.name;
}

// Reasons no request can bring about from here: a thread that cannot be
// started, TurboJPEG refusing an image within the size limits, an
// exception other than an allocation failure. No memory has a test of its
// own (refengine_alloc_test), and the two without a session here.
const std::set<Reason> kCoveredElsewhere = { Reason::NoThread,  Reason::EncoderFailed,
					     Reason::Failed,    Reason::NoMemory,
					     Reason::NoRequest, Reason::SessionNotOpen };

class RefusalTest : public ::testing::TestWithParam<RefusalCase>
{
};

// Sends the broken request once and checks each trace it leaves: status, log, completions, value
// and output bytes.
TEST_P(RefusalTest, StatusLineNoWriteAndOneCompletion)
{
	const RefusalCase& c = GetParam();
	std::string expected = c.line;
	if (expected.find("%j") != std::string::npos) {
		// The JPEG's byte count depends on the encoder, so it is measured and not written into the
		// table: an unbroken request of the same type is sent first, and its value is the count.
		GoodRequest good(c.sessionType);
		reftest::Outcome made = reftest::Send(good, false);
		// Stops here on failure, since the count would mean nothing.
		ASSERT_EQ(made.status, 0u);
		expected = Replace(expected, "%j", std::to_string(made.value));
	}

	GoodRequest request(c.sessionType);
	// Must run before the line is completed, because the handle it names may only come into being
	// or be picked here.
	const void* named = c.breakIt(request);
	// Cases that return null have no "%h" in their line, so this leaves it as it is.
	expected = Replace(expected, "%h", PointerText(named));
	reftest::Outcome outcome = reftest::Send(request);

	EXPECT_EQ(outcome.status, c.status);
	// A row with status 0 can't be held to the reason's own status, which the call did not return.
	// The synchronous row of JpegTooLarge covers that value.
	if (c.status != 0) {
		EXPECT_EQ(refengine::InfoOf(c.reason).status, c.status);
	}
	// Comparing the whole list catches a second line as well as a missing or different one.
	EXPECT_EQ(outcome.lines, std::vector<std::string>{ expected });
	EXPECT_EQ(outcome.completions, reftest::IsAsynchronousType(c.sessionType) ? 1 : 0);
	EXPECT_EQ(outcome.value, 0u);
	// ASSERT ends the test at the first changed byte, which spares one failure for each byte of a
	// buffer.
	for (size_t i = 0; i < request.output().size(); i++)
		ASSERT_EQ(request.output().data()[i], GoodRequest::kOutputFill) << "written at " << i;
}

INSTANTIATE_TEST_SUITE_P(Reasons, RefusalTest, ::testing::ValuesIn(kCases),
			 [](const ::testing::TestParamInfo<RefusalCase>& info) {
				 return std::string(info.param.name);
			 });

// A reason added to the engine's table fails here until it gets a row in kCases or an entry in
// kCoveredElsewhere.
TEST(RefusalTableTest, EveryReasonHasACase)
{
	std::set<Reason> covered = kCoveredElsewhere;
	for (const RefusalCase& c : kCases)
		covered.insert(c.reason);
	size_t count = 0;
	const refengine::ReasonInfo* reasons = refengine::Reasons(&count);
	for (size_t i = 0; i < count; i++)
		EXPECT_EQ(covered.count(reasons[i].reason), 1u) << reasons[i].name;
}

// The README's table of refusal lines is the engine's own.
TEST(RefusalTableTest, TheReadmeListsEveryReasonWithItsStatusAndLine)
{
	// The path is a macro the build has to define. A file that can't be opened leaves the text
	// empty, which the assertion below reports once instead of once per reason.
	std::ifstream file(RP_README_PATH);
	std::stringstream text;
	text << file.rdbuf();
	const std::string readme = text.str();
	ASSERT_FALSE(readme.empty());
	size_t count = 0;
	const refengine::ReasonInfo* reasons = refengine::Reasons(&count);
	for (size_t i = 0; i < count; i++) {
		// The match is on exact text, spaces and backquotes included, in the form "| `name` | 3 |
		// `line` |".
		const std::string row = "| `" + std::string(reasons[i].name) + "` | " +
					std::to_string(reasons[i].status) + " | `" +
					reasons[i].line + "` |";
		EXPECT_NE(readme.find(row), std::string::npos) << row;
	}
	EXPECT_NE(readme.find(refengine::kStillCompletesSuffix), std::string::npos);
}

TEST(RefusalSessionTest, ANullRecordAndAnEndedSessionAreNamedByTheirHandle)
{
	// The old handle is kept past End(). The test relies on the session opened next getting a
	// different one, or the last call would reach an open session.
	reftest::EngineSession ended(kSessionRawUnpackWithCompletion);
	PostprocHandle handle = ended.handle();
	ended.End();
	reftest::EngineSession open(kSessionIpeReprocess);

	// Created after both sessions are set up, so that lines logged by opening or ending them stay
	// out of the comparison.
	rptest::LogCapture log;
	EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(open.handle(), nullptr)), 1u);
	int completions = 0;
	PostprocProcessParams params;
	params.frameNum = 3;
	params.cb = [&completions](int) { completions++; };
	EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(handle, &params)), 1u);
	EXPECT_EQ(completions, 0); // no session, no completion
	// The lines come in call order. The first has no frame number, as there is no record to read
	// it from.
	EXPECT_EQ(log.Messages("refengine"),
		  (std::vector<std::string>{
			  "session " + PointerText(open.handle()) + ": no request record (null)",
			  "session " + PointerText(handle) +
				  " frame 3: no open session has this handle" }));
}

class WellFormedTest : public ::testing::TestWithParam<int32_t>
{
};

// The counterpart to the refusals: it shows that the baseline request is accepted for each session
// type, without which a refusal above could have another cause than the broken field.
TEST_P(WellFormedTest, GetsNoRefusalLineAndIsDone)
{
	GoodRequest request(GetParam());
	reftest::Outcome outcome = reftest::Send(request);
	EXPECT_EQ(outcome.status, 0u);
	EXPECT_EQ(outcome.lines, std::vector<std::string>{});
	EXPECT_EQ(outcome.completions, reftest::IsAsynchronousType(GetParam()) ? 1 : 0);
	// Some image bytes may happen to equal the fill value, so one changed byte is enough and no
	// exact number is expected.
	size_t changed = 0;
	for (size_t i = 0; i < request.output().size(); i++)
		changed += request.output().data()[i] != GoodRequest::kOutputFill;
	EXPECT_GT(changed, 0u);
}

INSTANTIATE_TEST_SUITE_P(SessionTypes, WellFormedTest, ::testing::ValuesIn(reftest::AllSessionTypes()),
			 [](const ::testing::TestParamInfo<int32_t>& info) {
				 return reftest::SessionTypeName(info.param);
			 });

} // namespace
