// The frame holder client under refused allocations: every retrieval with
// more buffers than its working arrays hold on the stack. A refusal gives
// -12 (or, for GetZoZoviruFrame, its find step's -1) with one line, and no
// short-lived registration is left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AllocationSweep.h"
#include "FrameHolder.h"
#include "frameholderstub/FrameHolderStub.h"
#include "resourcepool/TBMHolderClient.h"

namespace {

using alloctest::SweepPath;

constexpr unsigned int kMain = 0;
constexpr unsigned int kAux = 2;
constexpr unsigned long long kKey = 77;
// Also the number of frames held per stream and the size of the fixture's arrays. Buf limits it:
// above 100 the main buffers (from 0) would run into the auxiliary ones (from 100).
constexpr unsigned int kCount = 20; // more than the working arrays keep on the stack
constexpr int kNoMemory = -12;
constexpr int kFindFailed = -1;

// Distinct addresses that stay the same for the whole process and need no heap. The tests use 0 to
// 19 and 100 to 119, within the 256 bytes.
void* Buf(int index)
{
	static char buffers[256];
	return &buffers[index];
}

class HolderAllocationTest : public alloctest::AllocationSweepTest
{
protected:
	// Gives both streams the same frame numbers and key but different buffers, so a dual retrieval
	// finds a partner for each main frame. For i = 3, frame 103 is Buf(3) on the main stream and
	// Buf(103) on the auxiliary one.
	void Fresh()
	{
		frameholderstub::Reset();
		std::vector<frameholderstub::HeldFrame> main;
		std::vector<frameholderstub::HeldFrame> aux;
		for (unsigned int i = 0; i < kCount; i++) {
			main.push_back({ Buf(static_cast<int>(i)), 100 + i, kKey });
			aux.push_back({ Buf(static_cast<int>(100 + i)), 100 + i, kKey });
		}
		frameholderstub::SetFrames(kMain, main);
		frameholderstub::SetFrames(kAux, aux);
	}

	// The lines that end in " out of memory".
	std::vector<std::string> OutOfMemoryLines() const
	{
		std::vector<std::string> out;
		const std::string suffix = " out of memory";
		// The size is tested first because the subtraction is unsigned: for a line shorter than
		// the suffix it would wrap to a huge position.
		for (const std::string& line : log.Messages("TBMHolderClient"))
			if (line.size() >= suffix.size() &&
			    line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
				out.push_back(line);
		return out;
	}

	// Registrations still open that the client did not hand to a dual frame
	// assembly call (ending those is the frame holder's business).
	static size_t KeptRegistrations()
	{
		// Counts the non-null handles in the recorded dual calls. With 20 registrations active and
		// 20 such handles, the result is 0.
		size_t handedOver = 0;
		for (const frameholderstub::Call& call :
		     frameholderstub::Calls(frameholderstub::CallKind::GetFrameDual))
			for (void* handle : call.dualHandles)
				handedOver += handle != nullptr;
		return frameholderstub::ActiveRegistrations() - handedOver;
	}

	// `findFailsAsMinusOne` is for a call that reports its find step's refusal as -1 and its own
	// as -12.
	SweepPath Path(const std::string& name, std::function<int()> call,
		       bool findFailsAsMinusOne = false)
	{
		return { name,
			 [this] { Fresh(); },
			 call,
			 [this, call, findFailsAsMinusOne](int status) {
				 std::vector<std::string> lines = OutOfMemoryLines();
				 // Fatal, since the next line reads lines[0].
				 ASSERT_EQ(lines.size(), 1u);
				 // The log line tells which step was refused. "FindAndGetTarget out of memory"
				 // means -1 for GetZoZoviruFrame, yet -12 when FindAndGetTarget is called
				 // directly, as that path leaves the flag false.
				 bool inFind = lines[0] == "FindAndGetTarget out of memory";
				 EXPECT_EQ(status, findFailsAsMinusOne && inFind ? kFindFailed : kNoMemory)
					 << lines[0];
				 EXPECT_EQ(KeptRegistrations(), 0u);
				 EXPECT_TRUE(frameholderstub::Violations().empty());
				 // Comes last: the retry may add registrations of its own, which the checks above
				 // must not count.
				 EXPECT_EQ(call(), 0) << "the next call is served";
			 },
			 [this](int status) {
				 EXPECT_EQ(status, 0);
				 EXPECT_TRUE(OutOfMemoryLines().empty());
				 EXPECT_EQ(KeptRegistrations(), 0u);
			 },
			 1 };
	}

	// The client and the arrays it is given belong to the fixture, so they exist before a call is
	// swept and all paths share them.
	qv::TBMHolderClient mClient;
	void* mInfos[kCount] = {};
	unsigned int mNumbers[kCount] = {};
	void* mAuxInfos[kCount] = {};
	int mFrameOut = 0;
	QvHdrFrameInfo mHdr{ kCount, {} };
};

TEST_F(HolderAllocationTest, EveryAllocationPointGivesTheFailureStatus)
{
	std::vector<SweepPath> table = {
		Path("FindAndGetTarget by key",
		     [this] {
			     return mClient.FindAndGetTarget(kMain, kKey, kCount, mInfos, mNumbers,
							     0, nullptr);
		     }),
		Path("GetTarget with a buffer list",
		     [this] { return mClient.GetTarget(100, mAuxInfos, kAux, kCount, 0); }),
		Path(
			"GetZoZoviruFrame",
			[this] {
				return mClient.GetZoZoviruFrame(kMain, 0, kCount, kKey, &mFrameOut, 0);
			},
			true),
		Path("GetZoZoviruFrameHDR",
		     [this] {
			     return mClient.GetZoZoviruFrameHDR(kMain, 0, kCount, kKey, &mFrameOut,
								0, &mHdr);
		     }),
		Path("GetZoZoviruFrameDual",
		     [this] {
			     return mClient.GetZoZoviruFrameDual(kMain, 0, kCount, kKey, &mFrameOut,
								 kAux, kCount, 0, nullptr);
		     }),
		Path("GetSelectZoZoviruFrameDual",
		     [this] {
			     // Filled inside the call because earlier paths share these arrays; every run, the
			     // retry included, thus starts from the values Fresh registered. These are plain
			     // assignments and add no allocation to the sweep.
			     for (unsigned int i = 0; i < kCount; i++) {
				     mInfos[i] = Buf(static_cast<int>(i));
				     mNumbers[i] = 100 + i;
				     mAuxInfos[i] = Buf(static_cast<int>(100 + i));
			     }
			     return mClient.GetSelectZoZoviruFrameDual(kMain, 0, mInfos, mNumbers, 1,
								       &mFrameOut, kAux, mAuxInfos,
								       static_cast<int>(kCount));
		     }),
	};
	SweepAll(table);
}

} // namespace
