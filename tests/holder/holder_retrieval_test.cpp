// The retrieval family: finding held frames by key, fetching target
// buffers, and the frame assembly calls for single, HDR and dual captures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "FrameHolder.h"
#include "HolderFixture.h"

namespace {

using frameholderstub::Call;
using frameholderstub::CallKind;
using frameholderstub::HeldFrame;
using holdertest::Buf;
using holdertest::Error;
using holdertest::Kinds;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The messages expected for refused registrations spell these ids out as "phyCamId 3" and
// "phyCamId 4", so a change here means changing those strings too.
constexpr unsigned int kMain = 3;
constexpr unsigned int kAux = 4;
// The key fills all 64 bits, so a client that cut it to 32 on the way into the query would fail
// the searchKey check.
constexpr unsigned long long kKey = 0x1122334455667788ull;
// The tests only compare this pointer with what arrives in the frame calls. Held frames use marks
// up to Buf(199) at most, so it cannot be mistaken for one of them.
void* const kFrameOut = Buf(200);

// Builds the line the client logs for each frame it selects. The client logs it at error level
// even when the frame call succeeds, so tests with no failure at all still expect these lines.
std::string Selected(const char* function, unsigned int phyCamId, void* tbmInfo, unsigned int frameNumber)
{
	return rptest::Format("%s phyCamId %d, hTBMInfo %p, frameNumber %d", function, phyCamId,
			      tbmInfo, frameNumber);
}

// Gives each test two cameras with overlapping frame numbers and a client of its own. Buffer marks
// and frame numbers rise together, so either one tells which frame a call used.
class RetrievalTest : public holdertest::HolderTest
{
protected:
	// CompositesStopAtTheFirstFailingStep calls this again between its cases to get rid of the
	// previous script, so it has to rebuild the same state however often it runs.
	void SetUp() override
	{
		// Frame 44 sits under another key among the matching ones, so five of the six main frames
		// answer to kKey: 40, 41, 42, 43 and 45.
		HolderTest::SetUp();
		// Main camera: frames 40 to 45, the first four under kKey.
		frameholderstub::SetFrames(kMain, { { Buf(0), 40, kKey },
						    { Buf(1), 41, kKey },
						    { Buf(2), 42, kKey },
						    { Buf(3), 43, kKey },
						    { Buf(4), 44, 9 },
						    { Buf(5), 45, kKey } });
		// Secondary camera: frames 38 to 43.
		std::vector<HeldFrame> aux;
		// Frame 38 + i is Buf(20 + i), so frame 40 is Buf(22). The key stays 0 because this camera
		// is searched by frame number and not by key.
		for (int i = 0; i < 6; i++)
			aux.push_back({ Buf(20 + i), static_cast<uint32_t>(38 + i), 0 });
		frameholderstub::SetFrames(kAux, aux);
	}

	// The stub collects violations while the test runs, so a test can fail here even though all
	// its own expectations held.
	void TearDown() override { EXPECT_THAT(frameholderstub::Violations(), IsEmpty()); }

	qv::TBMHolderClient mClient;
};

// A key search takes three steps on one registration. The client registers the camera, queries
// into arrays of its own, unregisters, and copies the result to the caller only if the query
// succeeded.
TEST_F(RetrievalTest, FindByKeyRegistersAsksCopiesAndUnregisters)
{
	void* tbmInfos[3] = {};
	unsigned int frameNumbers[3] = {};
	// Five frames match but three are asked for, so the result is the first three in held order.
	EXPECT_EQ(mClient.FindAndGetTarget(kMain, kKey, 3, tbmInfos, frameNumbers, 0x77, nullptr), 0);
	EXPECT_THAT(tbmInfos, ElementsAre(Buf(0), Buf(1), Buf(2)));
	EXPECT_THAT(frameNumbers, ElementsAre(40u, 41u, 42u));

	std::vector<Call> calls = frameholderstub::Calls();
	ASSERT_THAT(Kinds(calls), ElementsAre(CallKind::Register, CallKind::FindAndGetTargetBuffers,
					      CallKind::Unregister));
	EXPECT_EQ(calls[0].phyCamId, kMain);
	// The query and the unregistration must both use the handle the registration returned.
	EXPECT_EQ(calls[1].handle, calls[0].handle);
	EXPECT_EQ(calls[2].handle, calls[0].handle);
	const FindTargetInfo& info = calls[1].findInfo;
	EXPECT_EQ(info.searchMode, 1u);
	EXPECT_EQ(info.numBuffers, 3u);
	EXPECT_EQ(info.inputs, nullptr);
	EXPECT_EQ(info.searchKey, kKey);
	// The query gets scratch arrays and not the caller's. This is what keeps the caller's entries
	// intact when a query writes something and then fails.
	EXPECT_NE(static_cast<void*>(info.tbmInfos), static_cast<void*>(tbmInfos));
	EXPECT_NE(static_cast<void*>(info.frameNumbers), static_cast<void*>(frameNumbers));
	// These snapshots show the scratch arrays as they were before the stub filled them. They must
	// start out zeroed, because entries the query leaves unfilled may still be copied to the
	// caller.
	EXPECT_THAT(calls[1].findTbmInfosOnEntry, ElementsAre(nullptr, nullptr, nullptr));
	EXPECT_THAT(calls[1].findFrameNumbersOnEntry, ElementsAre(0u, 0u, 0u));
	EXPECT_EQ(info.reserved0, 0u);
	EXPECT_EQ(info.queryArg, 0x77u);
	EXPECT_EQ(info.hdrInfo, nullptr);
	// The rest of the struct, from byte 56 to its end, must be zero, so the client has to clear
	// all of it and not just the fields it sets.
	EXPECT_TRUE(holdertest::BytesZero(info, 56, sizeof(info)));
	EXPECT_EQ(frameholderstub::ActiveRegistrations(), 0u);
	EXPECT_THAT(Lines(), IsEmpty());
}

// A refused registration gives 1 and ends there, with nothing to unregister. A failed query gives
// its own status, here 6, and the registration still has to be released.
TEST_F(RetrievalTest, FailedQueriesLeaveTheCallersArrays)
{
	struct Case {
		const char* name;
		bool refuse;
		// Read only when refuse is false. The refused case never gets as far as a query that could
		// use a status.
		int32_t queued;
		int expected;
		std::vector<CallKind> calls;
		std::vector<rptest::LogLine> lines;
	};
	const Case cases[] = {
		{ "refused registration",
		  true,
		  0,
		  1,
		  { CallKind::Register },
		  { Error("TBMHolderRegister error, phyCamId 3") } },
		// The stand-in writes what it found before it answers the status.
		{ "query failure",
		  false,
		  6,
		  6,
		  { CallKind::Register, CallKind::FindAndGetTargetBuffers, CallKind::Unregister },
		  {} },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// The stub and the log outlive a case, so both are emptied first. Otherwise the second
		// case would also see the first one's Register call and error line.
		frameholderstub::ClearCalls();
		mLog.Clear();
		if (c.refuse)
			frameholderstub::RefuseNextRegistrations(1);
		else
			frameholderstub::QueueStatus(CallKind::FindAndGetTargetBuffers, c.queued);
		// Neither these marks nor the numbers 7 and 8 belong to a held frame, so any write to the
		// arrays would show.
		void* tbmInfos[2] = { Buf(90), Buf(91) };
		unsigned int frameNumbers[2] = { 7, 8 };
		EXPECT_EQ(mClient.FindAndGetTarget(kMain, kKey, 2, tbmInfos, frameNumbers, 0, nullptr),
			  c.expected);
		EXPECT_THAT(tbmInfos, ElementsAre(Buf(90), Buf(91)));
		EXPECT_THAT(frameNumbers, ElementsAre(7u, 8u));
		EXPECT_THAT(Kinds(frameholderstub::Calls()), ElementsAreArray(c.calls));
		EXPECT_THAT(Lines(), ElementsAreArray(c.lines));
		EXPECT_EQ(frameholderstub::ActiveRegistrations(), 0u);
	}
}

// With an HDR description the query asks for its frame count, while the copy back still covers
// numBuffers entries. Here 2 are asked for and 4 copied, so the last two come from the zeroed
// scratch arrays as null and 0.
TEST_F(RetrievalTest, HdrCountBelowTheBufferCountAsksForItAndCopiesAllEntries)
{
	QvHdrFrameInfo hdr{};
	hdr.frameCount = 2;
	// All four entries carry marks, which proves that the null and 0 expected at the end were
	// written and not just left over.
	void* tbmInfos[4] = { Buf(90), Buf(91), Buf(92), Buf(93) };
	unsigned int frameNumbers[4] = { 7, 7, 7, 7 };
	EXPECT_EQ(mClient.FindAndGetTarget(kMain, kKey, 4, tbmInfos, frameNumbers, 0, &hdr), 0);
	EXPECT_THAT(tbmInfos, ElementsAre(Buf(0), Buf(1), nullptr, nullptr));
	EXPECT_THAT(frameNumbers, ElementsAre(40u, 41u, 0u, 0u));
	std::vector<Call> finds = frameholderstub::Calls(CallKind::FindAndGetTargetBuffers);
	ASSERT_EQ(finds.size(), 1u);
	EXPECT_EQ(finds[0].findInfo.numBuffers, 2u);
	// The caller's HDR description is passed on by pointer, not as a copy.
	EXPECT_EQ(finds[0].findInfo.hdrInfo, &hdr);
	EXPECT_TRUE(finds[0].hdrPresent);
	EXPECT_EQ(finds[0].hdrFrameCount, 2u);
}

// The scratch arrays must hold the larger of the two counts. The query fills 5 entries, and only 3
// of them go to the caller.
TEST_F(RetrievalTest, HdrCountAboveTheBufferCountCannotOverrunTheArrays)
{
	// Five frames under the key: the frame holder fills all five entries it
	// is asked for, but the caller's arrays take only numBuffers.
	QvHdrFrameInfo hdr{};
	hdr.frameCount = 5;
	// The arrays are three entries longer than the count passed in, so an overrun would land on
	// marks 93 to 95 instead of on foreign memory.
	void* tbmInfos[6] = { Buf(90), Buf(91), Buf(92), Buf(93), Buf(94), Buf(95) };
	unsigned int frameNumbers[6] = { 7, 7, 7, 7, 7, 7 };
	EXPECT_EQ(mClient.FindAndGetTarget(kMain, kKey, 3, tbmInfos, frameNumbers, 0, &hdr), 0);
	EXPECT_THAT(tbmInfos, ElementsAre(Buf(0), Buf(1), Buf(2), Buf(93), Buf(94), Buf(95)));
	EXPECT_THAT(frameNumbers, ElementsAre(40u, 41u, 42u, 7u, 7u, 7u));
	std::vector<Call> finds = frameholderstub::Calls(CallKind::FindAndGetTargetBuffers);
	ASSERT_EQ(finds.size(), 1u);
	EXPECT_EQ(finds[0].findInfo.numBuffers, 5u);
	// Five nulls on entry show that the scratch array really had room for five, although the
	// caller asked for three.
	EXPECT_THAT(finds[0].findTbmInfosOnEntry,
		    ElementsAre(nullptr, nullptr, nullptr, nullptr, nullptr));
}

// The bound itself is accepted and one more is refused. Every refusal comes before the first
// registration, so the frame holder sees nothing of it.
TEST_F(RetrievalTest, LargeCountsUseTheHeapAndCountsPastTheBoundAreRefused)
{
	std::vector<HeldFrame> many;
	// The marks repeat after 200 buffers but the frame numbers do not, so the check on the last
	// entry goes by frame number.
	for (uint32_t i = 0; i < qv::kTBMHolderMaxBuffers; i++)
		many.push_back({ Buf(i % 200), 1000 + i, kKey });
	frameholderstub::SetFrames(kMain, many);
	// One entry beyond the bound, so the refused call for kTBMHolderMaxBuffers + 1 also gets
	// arrays that are long enough.
	std::vector<void*> tbmInfos(qv::kTBMHolderMaxBuffers + 1);
	std::vector<unsigned int> frameNumbers(qv::kTBMHolderMaxBuffers + 1);
	EXPECT_EQ(mClient.FindAndGetTarget(kMain, kKey, qv::kTBMHolderMaxBuffers, tbmInfos.data(),
					   frameNumbers.data(), 0, nullptr),
		  0);
	EXPECT_EQ(frameNumbers[qv::kTBMHolderMaxBuffers - 1], 1000 + qv::kTBMHolderMaxBuffers - 1);
	void* targets[100] = {};
	EXPECT_EQ(mClient.GetTarget(1000, targets, kMain, 100, 0), 0);
	// Targets start at frame 1000, which is Buf(0), so the hundredth is Buf(99).
	EXPECT_EQ(targets[99], Buf(99));
	frameholderstub::ClearCalls();

	QvHdrFrameInfo hugeHdr{};
	// The buffer count of 4 passed along with this is fine by itself. The call is refused because
	// the HDR count is checked too.
	hugeHdr.frameCount = 0xFFFFFFFF;
	EXPECT_EQ(mClient.FindAndGetTarget(kMain, kKey, qv::kTBMHolderMaxBuffers + 1,
					   tbmInfos.data(), frameNumbers.data(), 0, nullptr),
		  qv::kTBMHolderBadValue);
	EXPECT_EQ(mClient.FindAndGetTarget(kMain, kKey, 4, tbmInfos.data(), frameNumbers.data(), 0,
					   &hugeHdr),
		  qv::kTBMHolderBadValue);
	// As a signed int this count would be negative and could slip under an upper bound. The
	// expected message shows it handled and printed as unsigned.
	EXPECT_EQ(mClient.GetTarget(1000, tbmInfos.data(), kMain, 0x80000000u, 0),
		  qv::kTBMHolderBadValue);
	// A count out of range gives kTBMHolderBadValue here, not the -1 this method returns when its
	// search fails. It also logs "enter" before it checks, which adds a line to the list below.
	EXPECT_EQ(mClient.GetZoZoviruFrame(kMain, 0, 0xFFFFFFFFu, kKey, kFrameOut, 0),
		  qv::kTBMHolderBadValue);
	EXPECT_EQ(mClient.GetZoZoviruFrameHDR(kMain, 0, 5000, kKey, kFrameOut, 0, nullptr),
		  qv::kTBMHolderBadValue);
	// The main count of 2 is valid and only the secondary count is too large. The secondary count
	// must therefore be checked before the main search, or a registration would already have been
	// made.
	EXPECT_EQ(mClient.GetZoZoviruFrameDual(kMain, 0, 2, kKey, kFrameOut, kAux, 5000, 0, nullptr),
		  qv::kTBMHolderBadValue);
	// The selection calls take signed counts, so this is the largest value they can be given.
	EXPECT_EQ(mClient.GetSelectZoZoviruFrameDual(kMain, 0, tbmInfos.data(), frameNumbers.data(),
						     1, kFrameOut, kAux, tbmInfos.data(), 0x7FFFFFFF),
		  qv::kTBMHolderBadValue);
	EXPECT_THAT(frameholderstub::Calls(), IsEmpty());
	EXPECT_THAT(
		Lines(),
		ElementsAre(
			Error("FindAndGetTarget buffer count 1025 out of range"),
			Error("FindAndGetTarget buffer count 4294967295 out of range"),
			Error("GetTarget buffer count 2147483648 out of range"), Error("enter"),
			Error("GetZoZoviruFrame buffer count 4294967295 out of range"),
			Error("GetZoZoviruFrameHDR buffer count 5000 out of range"),
			Error("GetZoZoviruFrameDual buffer count 5000 out of range"),
			Error("GetSelectZoZoviruFrameDual buffer count 2147483647 out of range")));
}

// A null array is an error only if its count says it has entries. The check stands before the
// registration, so a refusal leaves nothing to release.
TEST_F(RetrievalTest, NullArraysWithEntriesAreRefusedBeforeAnyQuery)
{
	// Each case leaves out one array that has entries; the arrays it does
	// pass carry marks that must survive the refusal.
	void* tbmInfos[2] = { Buf(90), Buf(91) };
	unsigned int frameNumbers[2] = { 7, 8 };
	void* auxTbmInfos[1] = { Buf(92) };
	struct Case {
		const char* name;
		// The lambdas capture the arrays above by reference, so the marks checked after each call
		// are in the very arrays the call was given.
		std::function<int(qv::TBMHolderClient&)> call;
		const char* line;
	};
	const Case cases[] = {
		{ "find by key, no tbmInfos",
		  [&](qv::TBMHolderClient& c) {
			  return c.FindAndGetTarget(kMain, kKey, 2, nullptr, frameNumbers, 0, nullptr);
		  },
		  "FindAndGetTarget null argument" },
		{ "find by key, no frameNumbers",
		  [&](qv::TBMHolderClient& c) {
			  return c.FindAndGetTarget(kMain, kKey, 2, tbmInfos, nullptr, 0, nullptr);
		  },
		  "FindAndGetTarget null argument" },
		{ "targets, no handles",
		  [](qv::TBMHolderClient& c) { return c.GetTarget(40, nullptr, kAux, 1, 0); },
		  "GetTarget null argument" },
		{ "selection, no tbmInfos",
		  [&](qv::TBMHolderClient& c) {
			  return c.GetSelectZoZoviruFrame(kMain, 0, nullptr, frameNumbers, 2,
							  kFrameOut);
		  },
		  "GetSelectZoZoviruFrame null argument" },
		{ "selection, no frameNumbers",
		  [&](qv::TBMHolderClient& c) {
			  return c.GetSelectZoZoviruFrame(kMain, 0, tbmInfos, nullptr, 2, kFrameOut);
		  },
		  "GetSelectZoZoviruFrame null argument" },
		{ "dual selection, no tbmInfos",
		  [&](qv::TBMHolderClient& c) {
			  return c.GetSelectZoZoviruFrameDual(kMain, 0, nullptr, frameNumbers, 2,
							      kFrameOut, kAux, auxTbmInfos, 1);
		  },
		  "GetSelectZoZoviruFrameDual null argument" },
		{ "dual selection, no frameNumbers",
		  [&](qv::TBMHolderClient& c) {
			  return c.GetSelectZoZoviruFrameDual(kMain, 0, tbmInfos, nullptr, 2,
							      kFrameOut, kAux, auxTbmInfos, 1);
		  },
		  "GetSelectZoZoviruFrameDual null argument" },
		{ "dual selection, no auxTbmInfos",
		  [&](qv::TBMHolderClient& c) {
			  return c.GetSelectZoZoviruFrameDual(kMain, 0, tbmInfos, frameNumbers, 2,
							      kFrameOut, kAux, nullptr, 1);
		  },
		  "GetSelectZoZoviruFrameDual null argument" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		frameholderstub::ClearCalls();
		mLog.Clear();
		EXPECT_EQ(c.call(mClient), qv::kTBMHolderBadValue);
		// Exactly one line is expected, so a selection must be refused before it logs its first
		// frame.
		EXPECT_THAT(Lines(), ElementsAre(Error(c.line)));
		EXPECT_THAT(frameholderstub::Calls(), IsEmpty());
		EXPECT_EQ(frameholderstub::ActiveRegistrations(), 0u);
		EXPECT_THAT(tbmInfos, ElementsAre(Buf(90), Buf(91)));
		EXPECT_THAT(frameNumbers, ElementsAre(7u, 8u));
		EXPECT_THAT(auxTbmInfos, ElementsAre(Buf(92)));
	}

	// No entries, nothing to write: the query goes ahead.
	mLog.Clear();
	// The count is 0, so the null array is accepted, and the query still runs its full course of
	// register, ask and unregister.
	EXPECT_EQ(mClient.GetTarget(40, nullptr, kAux, 0, 0), 0);
	EXPECT_THAT(Kinds(frameholderstub::Calls()),
		    ElementsAre(CallKind::Register, CallKind::GetTargetBuffers, CallKind::Unregister));
	EXPECT_THAT(Lines(), IsEmpty());
}

// GetTarget works like the key search but goes by frame number. Secondary frame 40 is Buf(22), so
// three buffers from 40 on are Buf(22), Buf(23) and Buf(24).
TEST_F(RetrievalTest, GetTargetFetchesTheCameraBuffersFromTheFrameNumberOn)
{
	void* handles[3] = {};
	EXPECT_EQ(mClient.GetTarget(40, handles, kAux, 3, 0x99), 0);
	EXPECT_THAT(handles, ElementsAre(Buf(22), Buf(23), Buf(24)));
	std::vector<Call> calls = frameholderstub::Calls();
	ASSERT_THAT(Kinds(calls), ElementsAre(CallKind::Register, CallKind::GetTargetBuffers,
					      CallKind::Unregister));
	EXPECT_EQ(calls[0].phyCamId, kAux);
	EXPECT_EQ(calls[1].handle, calls[0].handle);
	EXPECT_EQ(calls[2].handle, calls[0].handle);
	const GetTargetInfo& info = calls[1].targetInfo;
	EXPECT_EQ(info.frameNumber, 40);
	EXPECT_EQ(info.numBuffers, 3u);
	// The handles go through a zeroed scratch array as well, so a failing query cannot touch the
	// caller's.
	EXPECT_NE(static_cast<void*>(info.handles), static_cast<void*>(handles));
	EXPECT_THAT(calls[1].targetHandlesOnEntry, ElementsAre(nullptr, nullptr, nullptr));
	// The client sets this flag itself, as no argument of GetTarget carries it.
	EXPECT_EQ(info.requestFlag, 1);
	EXPECT_EQ(info.queryArg, 0x99u);
	// Bytes 17 to 19 and those from 24 on must be zero too, which again needs the whole struct
	// cleared before the fields are set.
	EXPECT_TRUE(holdertest::BytesZero(info, 17, 20));
	EXPECT_TRUE(holdertest::BytesZero(info, 24, sizeof(info)));
	EXPECT_THAT(Lines(), IsEmpty());
}

// The same marked array goes through a refused registration and a failed query, and is checked
// once after both.
TEST_F(RetrievalTest, GetTargetFailuresLeaveTheCallersArray)
{
	void* handles[2] = { Buf(90), Buf(91) };
	frameholderstub::RefuseCamera(kAux);
	EXPECT_EQ(mClient.GetTarget(40, handles, kAux, 2, 0), 1);
	EXPECT_THAT(Lines(), ElementsAre(Error("TBMHolderRegister error, phyCamId 4")));
	EXPECT_THAT(Kinds(frameholderstub::Calls()), ElementsAre(CallKind::Register));

	// A camera stays refused until the stub is reset. The reset drops the held frames as well, so
	// the secondary ones are set again before the next call.
	frameholderstub::Reset();
	frameholderstub::SetFrames(kAux, { { Buf(20), 40, 0 }, { Buf(21), 41, 0 } });
	frameholderstub::QueueStatus(CallKind::GetTargetBuffers, 8);
	// The query's status comes back unchanged, and the registration is released in spite of it.
	EXPECT_EQ(mClient.GetTarget(40, handles, kAux, 2, 0), 8);
	EXPECT_THAT(handles, ElementsAre(Buf(90), Buf(91)));
	EXPECT_THAT(Kinds(frameholderstub::Calls()),
		    ElementsAre(CallKind::Register, CallKind::GetTargetBuffers, CallKind::Unregister));
	EXPECT_EQ(frameholderstub::ActiveRegistrations(), 0u);
}

// One failing frame does not stop the others. The result is the bitwise OR of all statuses, so 1,
// 0 and 4 give 5, and it is 0 only if every frame succeeded.
TEST_F(RetrievalTest, SelectionCallsEveryFrameAndOrsTheStatuses)
{
	void* tbmInfos[3] = { Buf(0), Buf(1), Buf(2) };
	unsigned int frameNumbers[3] = { 40, 41, 42 };
	struct Case {
		int32_t statuses[3];
		int expected;
	};
	for (const Case& c :
	     { Case{ { 0, 2, 0 }, 2 }, Case{ { 1, 0, 4 }, 5 }, Case{ { 0, 0, 0 }, 0 } }) {
		frameholderstub::ClearCalls();
		mLog.Clear();
		// One status is queued for each expected frame call, in call order, so none is left over
		// for the next case.
		for (int32_t status : c.statuses)
			frameholderstub::QueueStatus(CallKind::GetFrameEx1, status);
		EXPECT_EQ(mClient.GetSelectZoZoviruFrame(kMain, 0x51, tbmInfos, frameNumbers, 3,
							 kFrameOut),
			  c.expected);

		std::vector<Call> calls = frameholderstub::Calls();
		// Selecting frames from a single camera makes no registration at all, unlike the dual
		// selection.
		ASSERT_THAT(Kinds(calls), ElementsAre(CallKind::GetFrameEx1, CallKind::GetFrameEx1,
						      CallKind::GetFrameEx1));
		for (int i = 0; i < 3; i++) {
			const CameraFrameInfo& info = calls[i].frameInfo;
			// Each call points straight at its entry in the caller's array, without a copy, so the
			// array has to stay valid for as long as the call uses it.
			EXPECT_EQ(info.tbmInfos, &tbmInfos[i]);
			EXPECT_EQ(info.selectArg, 0x51u);
			EXPECT_EQ(info.frameNumber, frameNumbers[i]);
			EXPECT_EQ(info.phyCamId, kMain);
			// With one camera the secondary id stays 0.
			EXPECT_EQ(info.auxPhyCamId, 0u);
			EXPECT_TRUE(holdertest::BytesZero(info, 24, sizeof(info)));
			EXPECT_EQ(calls[i].pointer, kFrameOut);
		}
		EXPECT_THAT(Lines(),
			    ElementsAre(Error(Selected("GetSelectZoZoviruFrame", kMain, Buf(0), 40)),
					Error(Selected("GetSelectZoZoviruFrame", kMain, Buf(1), 41)),
					Error(Selected("GetSelectZoZoviruFrame", kMain, Buf(2), 42))));
	}
}

// A count of zero or less returns 0 before the null checks, so null arrays pass. The dual call
// returns just as early although it names three secondary buffers with a null array.
TEST_F(RetrievalTest, SelectionsWithoutMainBuffersDoNothing)
{
	for (int numBuffers : { 0, -1, -1000 }) {
		EXPECT_EQ(mClient.GetSelectZoZoviruFrame(kMain, 0, nullptr, nullptr, numBuffers,
							 kFrameOut),
			  0);
		EXPECT_EQ(mClient.GetSelectZoZoviruFrameDual(kMain, 0, nullptr, nullptr, numBuffers,
							     kFrameOut, kAux, nullptr, 3),
			  0);
	}
	EXPECT_THAT(frameholderstub::Calls(), IsEmpty());
	EXPECT_THAT(Lines(), IsEmpty());
}

// Each main frame gets a dual call with its own registration. The first call also carries all
// secondary buffers, each with one registration of its own, which makes 1 + 3 + 1 = 5.
TEST_F(RetrievalTest, DualSelectionAttachesTheSecondaryBuffersToTheFirstFrameOnly)
{
	void* tbmInfos[2] = { Buf(0), Buf(1) };
	unsigned int frameNumbers[2] = { 40, 41 };
	void* auxTbmInfos[3] = { Buf(22), Buf(23), Buf(24) };
	// The two statuses share no bit, so 1 | 8 = 9 shows that both calls were made and both
	// counted.
	frameholderstub::QueueStatus(CallKind::GetFrameDual, 1);
	frameholderstub::QueueStatus(CallKind::GetFrameDual, 8);
	EXPECT_EQ(mClient.GetSelectZoZoviruFrameDual(kMain, 0x52, tbmInfos, frameNumbers, 2,
						     kFrameOut, kAux, auxTbmInfos, 3),
		  9);

	std::vector<Call> calls = frameholderstub::Calls();
	// All registrations for a frame must come before its dual call, because the call takes their
	// handles along.
	ASSERT_THAT(Kinds(calls), ElementsAre(CallKind::Register, CallKind::Register, CallKind::Register,
					      CallKind::Register, CallKind::GetFrameDual,
					      CallKind::Register, CallKind::GetFrameDual));
	EXPECT_EQ(calls[0].phyCamId, kMain);
	EXPECT_EQ(calls[1].phyCamId, kAux);
	EXPECT_EQ(calls[2].phyCamId, kAux);
	EXPECT_EQ(calls[3].phyCamId, kAux);
	EXPECT_EQ(calls[5].phyCamId, kMain);

	const Call& first = calls[4];
	// The main buffer is entry 0 and the secondary ones follow in the caller's order. The handles
	// below use the same order, so entry i of one list belongs to entry i of the other.
	EXPECT_THAT(first.frameBuffers, ElementsAre(Buf(0), Buf(22), Buf(23), Buf(24)));
	EXPECT_THAT(first.dualHandles,
		    ElementsAre(calls[0].handle, calls[1].handle, calls[2].handle, calls[3].handle));
	EXPECT_EQ(first.frameInfo.selectArg, 0x52u);
	EXPECT_EQ(first.frameInfo.frameNumber, 40u);
	EXPECT_EQ(first.frameInfo.phyCamId, kMain);
	EXPECT_EQ(first.frameInfo.auxPhyCamId, kAux);
	EXPECT_TRUE(holdertest::BytesZero(first.frameInfo, 24, sizeof(CameraFrameInfo)));
	EXPECT_EQ(first.pointer, kFrameOut);

	const Call& second = calls[6];
	EXPECT_THAT(second.frameBuffers, ElementsAre(Buf(1)));
	EXPECT_THAT(second.dualHandles, ElementsAre(calls[5].handle));
	EXPECT_EQ(second.frameInfo.frameNumber, 41u);
	EXPECT_EQ(second.frameInfo.phyCamId, kMain);
	// The second frame has no secondary buffers, so its secondary id is 0 even though the caller
	// passed kAux.
	EXPECT_EQ(second.frameInfo.auxPhyCamId, 0u);

	// The registrations went to the frame holder with the calls.
	EXPECT_EQ(frameholderstub::ActiveRegistrations(), 5u);
	// Only the main buffers are logged. The three secondary ones leave no lines.
	EXPECT_THAT(Lines(),
		    ElementsAre(Error(Selected("GetSelectZoZoviruFrameDual", kMain, Buf(0), 40)),
				Error(Selected("GetSelectZoZoviruFrameDual", kMain, Buf(1), 41))));
}

// A secondary count of zero or less means there are none, and the null array is then accepted.
// What remains is one buffer, one handle and one registration for each main frame.
TEST_F(RetrievalTest, DualSelectionWithoutSecondaryBuffersSendsOneEntryPerFrame)
{
	void* tbmInfos[2] = { Buf(0), Buf(1) };
	unsigned int frameNumbers[2] = { 40, 41 };
	for (int auxNumBuffers : { 0, -3 }) {
		SCOPED_TRACE(auxNumBuffers);
		frameholderstub::ClearCalls();
		EXPECT_EQ(mClient.GetSelectZoZoviruFrameDual(kMain, 0, tbmInfos, frameNumbers, 2,
							     kFrameOut, kAux, nullptr, auxNumBuffers),
			  0);
		std::vector<Call> duals = frameholderstub::Calls(CallKind::GetFrameDual);
		ASSERT_EQ(duals.size(), 2u);
		for (int i = 0; i < 2; i++) {
			EXPECT_THAT(duals[i].frameBuffers, ElementsAre(tbmInfos[i]));
			EXPECT_EQ(duals[i].dualHandles.size(), 1u);
			EXPECT_EQ(duals[i].frameInfo.auxPhyCamId, 0u);
		}
		EXPECT_EQ(frameholderstub::Calls(CallKind::Register).size(), 2u);
	}
}

// A refused registration does not stop the dual call. Its handle goes over as null in its own
// place, so handles and buffers still match by index, and the result comes from the frame call
// alone.
TEST_F(RetrievalTest, DualSelectionPassesARefusedRegistrationOnAsNull)
{
	void* tbmInfos[1] = { Buf(0) };
	unsigned int frameNumbers[1] = { 40 };
	void* auxTbmInfos[2] = { Buf(22), Buf(23) };
	frameholderstub::RefuseCamera(kAux);
	EXPECT_EQ(mClient.GetSelectZoZoviruFrameDual(kMain, 0, tbmInfos, frameNumbers, 1, kFrameOut,
						     kAux, auxTbmInfos, 2),
		  0);
	std::vector<Call> duals = frameholderstub::Calls(CallKind::GetFrameDual);
	ASSERT_EQ(duals.size(), 1u);
	// An assertion and not an expectation, since the lines below index into all three handles.
	ASSERT_EQ(duals[0].dualHandles.size(), 3u);
	EXPECT_NE(duals[0].dualHandles[0], nullptr);
	EXPECT_EQ(duals[0].dualHandles[1], nullptr);
	EXPECT_EQ(duals[0].dualHandles[2], nullptr);
	EXPECT_THAT(duals[0].frameBuffers, ElementsAre(Buf(0), Buf(22), Buf(23)));
}

// The stub counts live and handed-over registrations apart from its call list, so both counts must
// stay right while that list is empty.
TEST_F(RetrievalTest, WithoutCallRecordsTheStandInStillCountsWhatWasHandedOver)
{
	// The fuzz target turns the records off and checks these counts.
	frameholderstub::KeepCalls(false);
	void* tbmInfos[2] = { Buf(0), Buf(1) };
	unsigned int frameNumbers[2] = { 40, 41 };
	void* auxTbmInfos[3] = { Buf(22), Buf(23), Buf(24) };
	EXPECT_EQ(mClient.GetSelectZoZoviruFrameDual(kMain, 0, tbmInfos, frameNumbers, 2, kFrameOut,
						     kAux, auxTbmInfos, 3),
		  0);
	// One for the first main frame, three for its secondary buffers and one for the second main
	// frame. None is released by the client, so both counts read 5.
	EXPECT_EQ(frameholderstub::ActiveRegistrations(), 5u);
	EXPECT_EQ(frameholderstub::HandedOverRegistrations(), 5u);

	// Refused registrations go over as null and are not counted.
	frameholderstub::RefuseCamera(kAux);
	// Only the main registration is granted this time, which takes both counts from 5 to 6.
	EXPECT_EQ(mClient.GetSelectZoZoviruFrameDual(kMain, 0, tbmInfos, frameNumbers, 1, kFrameOut,
						     kAux, auxTbmInfos, 2),
		  0);
	void* found[2] = {};
	// A search releases its own registration and hands nothing over, so it must leave both counts
	// at 6.
	EXPECT_EQ(mClient.FindAndGetTarget(kMain, kKey, 2, found, frameNumbers, 0, nullptr), 0);
	EXPECT_EQ(frameholderstub::ActiveRegistrations(), 6u);
	EXPECT_EQ(frameholderstub::HandedOverRegistrations(), 6u);
	EXPECT_THAT(frameholderstub::Calls(), IsEmpty());

	frameholderstub::KeepCalls(true);
	// Recording starts again from here. The calls made while it was off do not turn up afterwards.
	EXPECT_EQ(mClient.FindAndGetTarget(kMain, kKey, 2, found, frameNumbers, 0, nullptr), 0);
	EXPECT_THAT(Kinds(frameholderstub::Calls()),
		    ElementsAre(CallKind::Register, CallKind::FindAndGetTargetBuffers,
				CallKind::Unregister));
	frameholderstub::Reset();
	EXPECT_EQ(frameholderstub::HandedOverRegistrations(), 0u);
}

// The search is finished and unregistered before the first frame is assembled. What it found then
// goes one frame at a time into the selection call.
TEST_F(RetrievalTest, GetZoZoviruFrameFindsThenAssemblesEachFrame)
{
	EXPECT_EQ(mClient.GetZoZoviruFrame(kMain, 0x53, 2, kKey, kFrameOut, 0x31), 0);
	std::vector<Call> calls = frameholderstub::Calls();
	ASSERT_THAT(Kinds(calls),
		    ElementsAre(CallKind::Register, CallKind::FindAndGetTargetBuffers,
				CallKind::Unregister, CallKind::GetFrameEx1, CallKind::GetFrameEx1));
	EXPECT_EQ(calls[1].findInfo.numBuffers, 2u);
	EXPECT_EQ(calls[1].findInfo.queryArg, 0x31u);
	EXPECT_EQ(calls[1].findInfo.hdrInfo, nullptr);
	EXPECT_THAT(calls[3].frameBuffers, ElementsAre(Buf(0)));
	EXPECT_EQ(calls[3].frameInfo.frameNumber, 40u);
	EXPECT_EQ(calls[3].frameInfo.selectArg, 0x53u);
	EXPECT_THAT(calls[4].frameBuffers, ElementsAre(Buf(1)));
	EXPECT_EQ(calls[4].frameInfo.frameNumber, 41u);
	EXPECT_EQ(calls[4].pointer, kFrameOut);
	// This variant alone logs "enter" and the buffer count. The HDR and dual variants log neither.
	EXPECT_THAT(Lines(),
		    ElementsAre(Error("enter"), Error("numBuffers 2"),
				Error(Selected("GetSelectZoZoviruFrame", kMain, Buf(0), 40)),
				Error(Selected("GetSelectZoZoviruFrame", kMain, Buf(1), 41))));
}

// The HDR description only shapes the search. The frames found are then assembled by the same
// single-camera selection, one call each.
TEST_F(RetrievalTest, GetZoZoviruFrameHDRAsksForTheHdrCount)
{
	QvHdrFrameInfo hdr{};
	hdr.frameCount = 3;
	EXPECT_EQ(mClient.GetZoZoviruFrameHDR(kMain, 0, 3, kKey, kFrameOut, 0, &hdr), 0);
	std::vector<Call> finds = frameholderstub::Calls(CallKind::FindAndGetTargetBuffers);
	ASSERT_EQ(finds.size(), 1u);
	EXPECT_EQ(finds[0].findInfo.hdrInfo, &hdr);
	EXPECT_EQ(finds[0].findInfo.numBuffers, 3u);
	EXPECT_EQ(frameholderstub::Calls(CallKind::GetFrameEx1).size(), 3u);
	EXPECT_THAT(Lines(),
		    ElementsAre(Error(Selected("GetSelectZoZoviruFrame", kMain, Buf(0), 40)),
				Error(Selected("GetSelectZoZoviruFrame", kMain, Buf(1), 41)),
				Error(Selected("GetSelectZoZoviruFrame", kMain, Buf(2), 42))));
}

// A count of 0 is not refused here. The query goes out asking for nothing, and the selection then
// returns 0 without a frame call. The dual variant, in contrast, refuses such a capture.
TEST_F(RetrievalTest, GetZoZoviruFrameWithoutBuffersStillAsks)
{
	EXPECT_EQ(mClient.GetZoZoviruFrame(kMain, 0, 0, kKey, kFrameOut, 0), 0);
	std::vector<Call> calls = frameholderstub::Calls();
	ASSERT_THAT(Kinds(calls), ElementsAre(CallKind::Register, CallKind::FindAndGetTargetBuffers,
					      CallKind::Unregister));
	EXPECT_EQ(calls[1].findInfo.numBuffers, 0u);
	EXPECT_THAT(Lines(), ElementsAre(Error("enter"), Error("numBuffers 0")));
}

// How each composite reports a failing step.
struct FailureCase {
	const char* name;
	std::function<int(qv::TBMHolderClient&)> operation;
	// Runs after the fixture has been set up again and just before the operation, so its refusals
	// and statuses apply to this case alone.
	std::function<void()> script;
	int expected;
	// Message texts only. The test turns each into an error-level line before comparing.
	std::vector<std::string> lines;
	size_t frameCalls; // frame assembly calls made
};

// A failed step ends the capture, with one exception: a failing frame does not keep the next one
// from being assembled. GetZoZoviruFrame turns a failed search into -1, while the HDR and dual
// variants return the status itself, such as 6.
TEST_F(RetrievalTest, CompositesStopAtTheFirstFailingStep)
{
	QvHdrFrameInfo hdr{};
	hdr.frameCount = 2;
	auto single = [](qv::TBMHolderClient& c) {
		return c.GetZoZoviruFrame(kMain, 0, 2, kKey, kFrameOut, 0);
	};
	auto hdrCapture = [&](qv::TBMHolderClient& c) {
		return c.GetZoZoviruFrameHDR(kMain, 0, 2, kKey, kFrameOut, 0, &hdr);
	};
	// Two main frames and one secondary buffer, so a run without errors makes two dual calls.
	auto dual = [](qv::TBMHolderClient& c) {
		return c.GetZoZoviruFrameDual(kMain, 0, 2, kKey, kFrameOut, kAux, 1, 0, nullptr);
	};
	auto refuseMain = [] { frameholderstub::RefuseCamera(kMain); };
	auto failFind = [] { frameholderstub::QueueStatus(CallKind::FindAndGetTargetBuffers, 6); };
	// Queues the same statuses for both kinds of frame call, so one script serves all three
	// composites. The first frame succeeds and the second gives 4, and 0 | 4 makes 4 the result.
	auto failSecondFrame = [] {
		frameholderstub::QueueStatus(CallKind::GetFrameEx1, 0);
		frameholderstub::QueueStatus(CallKind::GetFrameEx1, 4);
		frameholderstub::QueueStatus(CallKind::GetFrameDual, 0);
		frameholderstub::QueueStatus(CallKind::GetFrameDual, 4);
	};
	// The lines are built once because the single and HDR captures log the same selection lines.
	// Only the dual capture logs under another name.
	const std::string refused = "TBMHolderRegister error, phyCamId 3";
	const std::string s0 = Selected("GetSelectZoZoviruFrame", kMain, Buf(0), 40);
	const std::string s1 = Selected("GetSelectZoZoviruFrame", kMain, Buf(1), 41);
	const std::string d0 = Selected("GetSelectZoZoviruFrameDual", kMain, Buf(0), 40);
	const std::string d1 = Selected("GetSelectZoZoviruFrameDual", kMain, Buf(1), 41);
	const FailureCase cases[] = {
		{ "single, refused",
		  single,
		  refuseMain,
		  -1,
		  { "enter", refused, "GetZoZoviruFrame FindAndGetTarget failed!" },
		  0 },
		{ "single, find fails",
		  single,
		  failFind,
		  -1,
		  { "enter", "GetZoZoviruFrame FindAndGetTarget failed!" },
		  0 },
		{ "single, a frame fails",
		  single,
		  failSecondFrame,
		  4,
		  { "enter", "numBuffers 2", s0, s1, "GetZoZoviruFrame GetSelectZoZoviruFrame failed!" },
		  2 },
		{ "hdr, refused",
		  hdrCapture,
		  refuseMain,
		  1,
		  { refused, "GetZoZoviruFrameHDR FindAndGetTarget failed!" },
		  0 },
		{ "hdr, find fails",
		  hdrCapture,
		  failFind,
		  6,
		  { "GetZoZoviruFrameHDR FindAndGetTarget failed!" },
		  0 },
		{ "hdr, a frame fails",
		  hdrCapture,
		  failSecondFrame,
		  4,
		  { s0, s1, "GetZoZoviruFrameHDR GetSelectZoZoviruFrame failed!" },
		  2 },
		{ "dual, refused",
		  dual,
		  refuseMain,
		  1,
		  { refused, "GetZoZoviruFrameDual FindAndGetTarget failed!" },
		  0 },
		{ "dual, find fails", dual, failFind, 6, { "GetZoZoviruFrameDual FindAndGetTarget failed!" }, 0 },
		{ "dual, target fails",
		  dual,
		  [] { frameholderstub::QueueStatus(CallKind::GetTargetBuffers, 12); },
		  12,
		  { "GetZoZoviruFrameDual GetTarget failed!" },
		  0 },
		{ "dual, refused secondary",
		  dual,
		  [] { frameholderstub::RefuseCamera(kAux); },
		  1,
		  { "TBMHolderRegister error, phyCamId 4",
		    "GetZoZoviruFrameDual GetTarget failed!" },
		  0 },
		{ "dual, a frame fails",
		  dual,
		  failSecondFrame,
		  4,
		  { d0, d1, "GetZoZoviruFrameDual GetSelectZoZoviruFrame failed!" },
		  2 },
	};
	for (const FailureCase& c : cases) {
		SCOPED_TRACE(c.name);
		// A refused camera would stay refused for the cases that follow, and the frame calls
		// counted below would add up. Setting up again clears both.
		SetUp();
		mLog.Clear();
		c.script();
		EXPECT_EQ(c.operation(mClient), c.expected);
		std::vector<rptest::LogLine> expected;
		for (const std::string& line : c.lines)
			expected.push_back(Error(line));
		EXPECT_THAT(Lines(), ElementsAreArray(expected));
		// A composite uses only one of the two kinds of frame call, so the sum is its number of
		// frames whichever kind it uses.
		EXPECT_EQ(frameholderstub::Calls(CallKind::GetFrameEx1).size() +
				  frameholderstub::Calls(CallKind::GetFrameDual).size(),
			  c.frameCalls);
	}
}

TEST_F(RetrievalTest, DualCaptureLooksUpTheSecondaryByTheFirstFoundFrameNumber)
{
	// The key is far from any frame number: the target query must use 40.
	EXPECT_EQ(mClient.GetZoZoviruFrameDual(kMain, 0x54, 2, kKey, kFrameOut, kAux, 3, 0x32, nullptr),
		  0);
	std::vector<Call> calls = frameholderstub::Calls();
	// The first three calls are the main search, the next three the secondary lookup. Calls 6 to 9
	// register for the first frame, which goes out as call 10, and calls 11 and 12 do the same for
	// the second.
	ASSERT_THAT(Kinds(calls),
		    ElementsAre(CallKind::Register, CallKind::FindAndGetTargetBuffers,
				CallKind::Unregister, CallKind::Register, CallKind::GetTargetBuffers,
				CallKind::Unregister, CallKind::Register, CallKind::Register,
				CallKind::Register, CallKind::Register, CallKind::GetFrameDual,
				CallKind::Register, CallKind::GetFrameDual));
	EXPECT_EQ(calls[1].findInfo.queryArg, 0x32u);
	EXPECT_EQ(calls[3].phyCamId, kAux);
	EXPECT_EQ(calls[4].targetInfo.frameNumber, 40);
	EXPECT_EQ(calls[4].targetInfo.numBuffers, 3u);
	// Both queries get the same query argument, 0x32, as the capture has just one for the two
	// cameras.
	EXPECT_EQ(calls[4].targetInfo.queryArg, 0x32u);
	EXPECT_THAT(calls[10].frameBuffers, ElementsAre(Buf(0), Buf(22), Buf(23), Buf(24)));
	EXPECT_EQ(calls[10].frameInfo.auxPhyCamId, kAux);
	EXPECT_EQ(calls[10].frameInfo.selectArg, 0x54u);
	EXPECT_EQ(calls[10].dualHandles.size(), 4u);
	EXPECT_THAT(calls[12].frameBuffers, ElementsAre(Buf(1)));
	EXPECT_EQ(calls[12].frameInfo.auxPhyCamId, 0u);
	// The registrations of the two queries are released again, so only the five that went along
	// with the dual calls remain.
	EXPECT_EQ(frameholderstub::ActiveRegistrations(), 5u);
	EXPECT_THAT(Lines(),
		    ElementsAre(Error(Selected("GetSelectZoZoviruFrameDual", kMain, Buf(0), 40)),
				Error(Selected("GetSelectZoZoviruFrameDual", kMain, Buf(1), 41))));
}

// The secondary camera is looked up by the first frame found, so a capture
// that asks the frame holder for no main frame (the HDR count where given)
// has nothing to look it up by: with the HDR count 0 the find query
// "succeeds" with nothing, and the lookup would go by the scratch array's
// frame number 0.
TEST_F(RetrievalTest, DualCaptureWithoutMainBuffersIsRefusedBeforeAnyQuery)
{
	// A secondary frame numbered 0: a lookup by the scratch zero would find it.
	frameholderstub::SetFrames(kAux, { { Buf(30), 0, 0 }, { Buf(31), 38, 0 } });
	struct Case {
		const char* name;
		unsigned int numBuffers;
		bool hdr;
		uint32_t hdrCount;
	};
	// Either count being 0 is enough for a refusal. A buffer count of 0 is not made good by an HDR
	// count of 2, nor an HDR count of 0 by a buffer count of 2.
	const Case cases[] = {
		{ "no buffers, no HDR description", 0, false, 0 },
		{ "HDR count 0", 2, true, 0 },
		{ "HDR count 0, one buffer", 1, true, 0 },
		{ "no buffers, HDR count 2", 0, true, 2 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		frameholderstub::ClearCalls();
		mLog.Clear();
		QvHdrFrameInfo hdr{};
		hdr.frameCount = c.hdrCount;
		EXPECT_EQ(mClient.GetZoZoviruFrameDual(kMain, 0, c.numBuffers, kKey, kFrameOut,
						       kAux, 1, 0, c.hdr ? &hdr : nullptr),
			  qv::kTBMHolderBadValue);
		// Not even the main search may start, although it would have succeeded.
		EXPECT_THAT(Kinds(frameholderstub::Calls()), IsEmpty());
		EXPECT_THAT(Lines(),
			    ElementsAre(Error("GetZoZoviruFrameDual buffer count 0 out of range")));
	}
	EXPECT_EQ(frameholderstub::ActiveRegistrations(), 0u);
}

// Records which building blocks the composites reached, and answers in
// place of the frame holder.
class ScriptedClient : public qv::TBMHolderClient
{
public:
	// Fills the arrays it is given, so the composite has something to pass on. Its marks start at
	// Buf(100), and those of GetTarget at Buf(150), to tell the two sources apart.
	int FindAndGetTarget(unsigned int, unsigned long long searchKey, unsigned int numBuffers,
			     void** tbmInfos, unsigned int* frameNumbers, unsigned int,
			     QvHdrFrameInfo*) override
	{
		reached.push_back("find");
		for (unsigned int i = 0; i < numBuffers; i++) {
			tbmInfos[i] = Buf(100 + i);
			// The key doubles as the first frame number. A search for 700 yields 700 and 701, so a
			// later "target 700" proves that the number came from the search result.
			frameNumbers[i] = static_cast<unsigned int>(searchKey) + i;
		}
		return 0;
	}
	int GetTarget(int frameNumber, void** handles, unsigned int, unsigned int numBuffers,
		      unsigned int) override
	{
		reached.push_back("target " + std::to_string(frameNumber));
		for (unsigned int i = 0; i < numBuffers; i++)
			handles[i] = Buf(150 + i);
		return 0;
	}
	int GetSelectZoZoviruFrame(unsigned int, unsigned int, void** tbmInfos, unsigned int*,
				   int numBuffers, void*) override
	{
		reached.push_back("select " + std::to_string(numBuffers));
		// Replaces the previous selection, so after several captures only the last one's buffers
		// are kept.
		selected.assign(tbmInfos, tbmInfos + numBuffers);
		return 0;
	}
	int GetSelectZoZoviruFrameDual(unsigned int, unsigned int, void** tbmInfos, unsigned int*,
				       int numBuffers, void*, unsigned int, void** auxTbmInfos,
				       int auxNumBuffers) override
	{
		reached.push_back("dual " + std::to_string(numBuffers) + "+" +
				  std::to_string(auxNumBuffers));
		selected.assign(tbmInfos, tbmInfos + numBuffers);
		// Secondary buffers are put behind the main ones, in the order a dual call sends them.
		selected.insert(selected.end(), auxTbmInfos, auxTbmInfos + auxNumBuffers);
		return 0;
	}
	std::vector<std::string> reached;
	std::vector<void*> selected;
};

// The composites must call the overridable methods and not private helpers. Otherwise a subclass
// would be bypassed and the frame holder would be asked directly.
TEST_F(RetrievalTest, CompositesReachTheirBuildingBlocksThroughTheVirtualTable)
{
	ScriptedClient client;
	qv::TBMHolderClient& base = client;
	EXPECT_EQ(base.GetZoZoviruFrame(kMain, 0, 2, 500, kFrameOut, 0), 0);
	EXPECT_EQ(base.GetZoZoviruFrameHDR(kMain, 0, 1, 600, kFrameOut, 0, nullptr), 0);
	EXPECT_EQ(base.GetZoZoviruFrameDual(kMain, 0, 2, 700, kFrameOut, kAux, 2, 0, nullptr), 0);
	// The single and HDR captures take two steps each, a search and a selection. The dual capture
	// puts the secondary lookup between them.
	EXPECT_THAT(client.reached, ElementsAre("find", "select 2", "find", "select 1", "find",
						"target 700", "dual 2+2"));
	// These buffers come from the dual capture, the last one run: two main ones, then two
	// secondary ones.
	EXPECT_THAT(client.selected, ElementsAre(Buf(100), Buf(101), Buf(150), Buf(151)));
	EXPECT_THAT(frameholderstub::Calls(), IsEmpty());
}

// All threads use the same client and key. If the scratch arrays lived in the client instead of in
// each call, results could mix or a search could return something other than frame 42 in third
// place.
TEST_F(RetrievalTest, ConcurrentCapturesOnOneClientShareNothing)
{
	constexpr int kThreads = 4;
	constexpr int kRounds = 100;
	std::atomic<int> failures{ 0 };
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++) {
		threads.emplace_back([&] {
			for (int round = 0; round < kRounds; round++) {
				void* tbmInfos[3] = {};
				unsigned int frameNumbers[3] = {};
				// A failed capture skips the search behind it, so this counts failed rounds, at
				// most one each.
				if (mClient.GetZoZoviruFrame(kMain, 0, 3, kKey, kFrameOut, 0) != 0 ||
				    mClient.FindAndGetTarget(kMain, kKey, 3, tbmInfos, frameNumbers,
							     0, nullptr) != 0 ||
				    frameNumbers[2] != 42)
					failures++;
			}
		});
	}
	// The threads hold references to the counter and the client, so they are joined before either
	// is read or goes out of scope.
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(failures.load(), 0);
	// Four threads with 100 rounds of three frames make 1200 frame calls. The searches add none.
	EXPECT_EQ(frameholderstub::Calls(CallKind::GetFrameEx1).size(),
		  size_t{ kThreads * kRounds * 3 });
	// Each search releases its own registration and the single-camera selection makes none, so
	// nothing may be left over however the threads interleave.
	EXPECT_EQ(frameholderstub::ActiveRegistrations(), 0u);
}

} // namespace
