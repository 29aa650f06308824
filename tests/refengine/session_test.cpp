// What every caller relies on from the engine's entries, whatever the
// pixels: sessions, the query answer, unknown handles, bad requests.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "RefTestSupport.h"
#include "refengine/ReferenceEngine.h"

namespace {

using reftest::EngineSession;
using reftest::Entry;
using reftest::GuardedBuffer;

// Drives the engine entries from creation to destruction and checks handles, statuses and
// callbacks rather than image quality. Tests about a session's lifetime call Create,
// ReleaseResources and Destroy themselves, in that order, while those about bad requests borrow a
// handle from EngineSession. Where a request must be refused, the evidence beside the status is a
// callback counter that stays at zero or a shared buffer whose fill survives.
TEST(EngineSessionTest, CreateRefusesWhatIsNoSession)
{
	EXPECT_EQ(CameraPostProc_Create(nullptr), nullptr);
	for (int32_t type : { -1, 11, 1000 }) {
		PostprocSessionParams params{};
		params.sessionType = type;
		EXPECT_EQ(CameraPostProc_Create(&params), nullptr) << type;
	}
}

TEST(EngineSessionTest, EverySessionTypeOpensItsOwnSession)
{
	// Sessions stay open until the last one is created, so live handles are compared; closing them
	// early could let an allocator reuse an address.
	std::vector<PostprocHandle> handles;
	// The loop relies on consecutive type values, so a type numbered outside these two bounds is
	// not covered.
	for (int32_t type = kSessionJpegEncode; type <= kSessionMlAwb; type++) {
		PostprocSessionParams params{};
		params.sessionType = type;
		PostprocHandle handle = CameraPostProc_Create(&params);
		ASSERT_NE(handle, nullptr) << type;
		for (PostprocHandle other : handles)
			EXPECT_NE(handle, other);
		handles.push_back(handle);
	}
	for (PostprocHandle handle : handles) {
		CameraPostProc_ReleaseResources(handle);
		CameraPostProc_Destroy(handle);
	}
}

// The query answer is the caller's, freed with plain operator delete.
TEST(EngineSessionTest, QueryAnswersAHeapValueForTheCaller)
{
	PostprocSessionParams params{};
	params.sessionType = kSessionIpeReprocessQuery;
	params.srcWidth = 640;
	// The second round follows the delete of the first answer, so an answer handed out from shared
	// storage would not pass.
	for (int i = 0; i < 2; i++) {
		void* answer = CameraPostProc_Create(&params);
		ASSERT_NE(answer, nullptr);
		// For this type the returned pointer addresses an int32_t and is no session, so it goes to
		// neither ReleaseResources nor Destroy.
		EXPECT_EQ(*static_cast<int32_t*>(answer), refengine::kQueryValue);
		operator delete(answer);
	}
}

// The create record lives on the caller's stack: the session keeps its own
// copy and works as the type it was created with.
TEST(EngineSessionTest, TheSessionKeepsItsOwnCopyOfTheCreateRecord)
{
	auto record = std::make_unique<PostprocSessionParams>();
	std::memset(record.get(), 0, sizeof(*record));
	record->sessionType = kSessionIpeReprocess;
	PostprocHandle handle = CameraPostProc_Create(record.get());
	ASSERT_NE(handle, nullptr);
	// Overwriting before freeing makes a retained pointer show up: sessionType would read as -1
	// instead of a leftover valid type.
	std::memset(record.get(), 0xff, sizeof(*record));
	record.reset();

	// An 8 x 4 frame takes 48 bytes, 32 of luma and 16 of chroma. The two fills differ, so
	// equality below proves that the copy ran.
	GuardedBuffer src(8 * 4 * 3 / 2, 0, 0, 0x33);
	GuardedBuffer dst(8 * 4 * 3 / 2, 0, 0, 0x00);
	PostprocProcessParams params;
	params.inputBuffers.push_back(Entry(kFormatYuv54, 8, 4, src));
	params.outputBuffers.push_back(Entry(kFormatYuv54, 8, 4, dst));
	params.pCameraMetadata = reftest::Metadata();
	EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(handle, &params)), 0u);
	EXPECT_EQ(std::memcmp(src.data(), dst.data(), src.size()), 0);
	CameraPostProc_ReleaseResources(handle);
	CameraPostProc_Destroy(handle);
}

// A handle that is not open (never was, or ended) gets a failure status
// and no completion; ending it again is harmless.
TEST(EngineSessionTest, HandlesThatAreNotOpenAreRefused)
{
	PostprocSessionParams create{};
	create.sessionType = kSessionRawUnpackWithCompletion;
	PostprocHandle ended = CameraPostProc_Create(&create);
	ASSERT_NE(ended, nullptr);
	CameraPostProc_ReleaseResources(ended);
	CameraPostProc_Destroy(ended);

	int calls = 0;
	// Three kinds of bad handle: one already closed, null, and an address Create did not return.
	// The engine has to recognise the last by its value, since following it could fault.
	for (PostprocHandle handle : { ended, static_cast<PostprocHandle>(nullptr),
				       reinterpret_cast<PostprocHandle>(uintptr_t{ 0x7fff0000 }) }) {
		PostprocProcessParams params;
		params.cb = [&calls](int) { calls++; };
		EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(handle, &params)),
			  refengine::kStatusBadRequest);
		CameraPostProc_ReleaseResources(handle);
		CameraPostProc_Destroy(handle);
	}
	EXPECT_EQ(calls, 0);

	// With an open session the handle is good, so the refusal can come only from the null request.
	EngineSession open(kSessionIpeReprocess);
	EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(open.handle(), nullptr)),
		  refengine::kStatusBadRequest);
}

struct CountCase {
	const char* name;
	int32_t sessionType;
	int inputs, outputs;
};

// The rows depart from one input and one output in a single list, so the status can be traced to
// that count.
const CountCase kCountCases[] = {
	{ "jpeg_no_input", kSessionJpegEncode, 0, 1 },
	{ "jpeg_two_outputs", kSessionJpegEncode, 1, 2 },
	{ "reprocess_no_output", kSessionIpeReprocess, 1, 0 },
	{ "reprocess_two_inputs", kSessionIpeReprocess, 2, 1 },
	{ "unpack_two_outputs", kSessionRawUnpack, 1, 2 },
	{ "ife_no_output", kSessionOfflineIfe, 1, 0 },
};

class BufferCountTest : public ::testing::TestWithParam<CountCase>
{
};

TEST_P(BufferCountTest, WrongBufferCountsAreBadRequests)
{
	const CountCase& c = GetParam();
	// The 8192 bytes far exceed what a 16 x 8 entry needs, which keeps buffer size from being the
	// reason for the refusal.
	GuardedBuffer buffer(64 * 64 * 2, 0, 0, 0x19);
	EngineSession session(c.sessionType);
	PostprocProcessParams params;
	// Formats are matched to the session type so that the count stays the only thing wrong; the
	// offline IFE row, for example, gets kFormatRaw32 in and kFormatYuv54 out.
	int32_t inFormat = c.sessionType == kSessionIpeReprocess || c.sessionType == kSessionJpegEncode
				   ? kFormatYuv54
				   : kFormatRaw32;
	int32_t outFormat = c.sessionType == kSessionJpegEncode  ? kFormatJpeg33
			    : c.sessionType == kSessionRawUnpack ? kFormatUnpacked22
								 : kFormatYuv54;
	for (int i = 0; i < c.inputs; i++)
		params.inputBuffers.push_back(Entry(inFormat, 16, 8, buffer));
	for (int i = 0; i < c.outputs; i++)
		params.outputBuffers.push_back(Entry(outFormat, 16, 8, buffer));
	// The block is attached for every type, so the unpack row cannot fail for want of private
	// data.
	RawUnpackPrivate block{};
	params.privateData = &block;
	EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(session.handle(), &params)),
		  refengine::kStatusBadRequest);
	// Inputs and outputs share this buffer, so one scan catches a write through any entry.
	for (size_t i = 0; i < buffer.size(); i++)
		ASSERT_EQ(buffer.data()[i], 0x19);
}

INSTANTIATE_TEST_SUITE_P(Requests, BufferCountTest, ::testing::ValuesIn(kCountCases),
			 [](const ::testing::TestParamInfo<CountCase>& info) {
				 return info.param.name;
			 });

} // namespace
