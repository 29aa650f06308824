// The frame holder client's own registration and the operations that pass
// it to the frame holder; its slot order and layout; the pool's factory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VirtualSlot.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>

#include "FrameHolder.h"
#include "HolderFixture.h"
#include "resourcepool/ResourcePool.h"

namespace {

using frameholderstub::Call;
using frameholderstub::CallKind;
using holdertest::Buf;
using holdertest::Error;
using holdertest::Info;
using holdertest::Kinds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives a TBMHolderClient against the frame holder stub and compares what reaches the stub with
// what comes back to the caller. Register obtains a handle that the client stores, later
// operations pass it on, and Destroy unregisters it and leaves the client with null. The stub is
// shared state: it records calls, answers from scripted frames and statuses, and counts live
// registrations, so the base fixture resets it before a test starts. The usual order is to script
// the stub, register, act and then read the recorded calls. The layout tests work without the stub
// and fix the slot order and the members' places.
class ClientTest : public holdertest::HolderTest
{
protected:
	// Registers the client for camera 1 and forgets the calls so far.
	void* Registered()
	{
		EXPECT_EQ(mClient.Register(1), 0);
		// The handle is taken from the recorded call, so it has to be read before the calls are
		// cleared.
		void* handle = frameholderstub::Calls().back().handle;
		frameholderstub::ClearCalls();
		// Drops the line that Register logged, so that tests can compare the remaining log
		// exactly.
		mLog.Clear();
		return handle;
	}

	// Destroying the client does not unregister it, so a test that expects no live registration
	// has to call Destroy.
	qv::TBMHolderClient mClient;
};

TEST_F(ClientTest, RegisterStoresTheHandleAndDestroyEndsIt)
{
	EXPECT_EQ(mClient.Register(5), 0);
	std::vector<Call> calls = frameholderstub::Calls();
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].kind, CallKind::Register);
	EXPECT_EQ(calls[0].phyCamId, 5u);
	void* handle = calls[0].handle;
	ASSERT_NE(handle, nullptr);
	EXPECT_THAT(Lines(), ElementsAre(Info(rptest::Format(
				     "Register TBMHolderRegister m_handle = %p", handle))));

	// The stored handle is what the other operations pass.
	frameholderstub::SetAFStatus(7);
	EXPECT_EQ(mClient.GetAFStatus(), 7);
	// The frame holder will answer the unregister with -4, yet Destroy returns 0: its caller does
	// not learn of the failure.
	frameholderstub::QueueStatus(CallKind::Unregister, -4);
	EXPECT_EQ(mClient.Destroy(99), 0);
	calls = frameholderstub::Calls();
	// The calls were not cleared, so Register is still at index 0 and the two new ones follow it.
	ASSERT_EQ(calls.size(), 3u);
	EXPECT_EQ(calls[1].kind, CallKind::GetAFStatus);
	EXPECT_EQ(calls[1].handle, handle);
	EXPECT_EQ(calls[2].kind, CallKind::Unregister);
	EXPECT_EQ(calls[2].handle, handle);
	EXPECT_EQ(frameholderstub::ActiveRegistrations(), 0u);
	EXPECT_THAT(frameholderstub::Violations(), IsEmpty());
}

TEST_F(ClientTest, RefusedRegisterReturns3AndStoresNull)
{
	// A refusal after a success replaces the stored handle with null too.
	ASSERT_EQ(mClient.Register(1), 0);
	// Removes the first registration's line, leaving the refusal as the one line to compare.
	mLog.Clear();
	frameholderstub::RefuseCamera(2);
	EXPECT_EQ(mClient.Register(2), 3);
	EXPECT_THAT(Lines(), ElementsAre(Error("Register/33: failed")));

	// Its result is of no interest here; the call is made to show which handle the client now
	// holds.
	mClient.GetAFStatus();
	std::vector<Call> calls = frameholderstub::Calls(CallKind::GetAFStatus);
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].handle, nullptr);
}

TEST_F(ClientTest, SecondRegisterReplacesTheHandleAndKeepsTheFirstRegistered)
{
	ASSERT_EQ(mClient.Register(1), 0);
	ASSERT_EQ(mClient.Register(2), 0);
	std::vector<Call> registers = frameholderstub::Calls(CallKind::Register);
	ASSERT_EQ(registers.size(), 2u);
	mClient.Destroy(0);
	std::vector<Call> unregisters = frameholderstub::Calls(CallKind::Unregister);
	ASSERT_EQ(unregisters.size(), 1u);
	// The second Register overwrote the first handle, so Destroy can end just the second. The
	// first registration stays alive in the frame holder, which is why one remains active below; a
	// caller has to Destroy before registering again.
	EXPECT_EQ(unregisters[0].handle, registers[1].handle);
	EXPECT_EQ(frameholderstub::ActiveRegistrations(), 1u);
}

TEST_F(ClientTest, DestructionForgetsTheRegistrationWithoutEndingIt)
{
	{
		qv::TBMHolderClient client;
		ASSERT_EQ(client.Register(1), 0);
		client.Destroy(0);
	}
	// This one comes from Destroy; the destructor that ran at the end of the block added none.
	EXPECT_EQ(frameholderstub::Calls(CallKind::Unregister).size(), 1u);
	{
		qv::TBMHolderClient client;
		ASSERT_EQ(client.Register(1), 0);
	}
	// The count is unchanged although a registered client went out of scope. Its registration
	// stays active, so an owner must call Destroy before letting the client go.
	EXPECT_EQ(frameholderstub::Calls(CallKind::Unregister).size(), 1u);
	EXPECT_EQ(frameholderstub::ActiveRegistrations(), 1u);
}

// Destroy forgets the registration it ended (a frame holder may free it):
// every later operation passes null, as before Register, and is answered as
// the frame holder answers a call without a registration; Destroy again
// and on a client never registered calls nothing. Register afterwards
// works as on a new client.
TEST_F(ClientTest, DestroyForgetsTheEndedRegistration)
{
	struct AfterDestroy {
		const char* name;
		CallKind kind; // what the frame holder sees
		std::function<int(qv::TBMHolderClient&)> operation;
		// What the client returns when it passes null: kNoRegistration where it hands the status
		// on, 0 where it ignores the status.
		int expected;
	};
	// Not a real record: the test checks that the pointer is accepted and passed on, not what it
	// points at.
	auto* selectInfo = reinterpret_cast<ZslBufferSelectInfo*>(Buf(1));
	// This value, the next one and the 7 are markers. They are compared after the loop to show
	// that operations refused for want of a registration leave the outputs alone.
	void* target = Buf(99);
	void* tbmInfo = Buf(98);
	unsigned int frameNumber = 7;
	const AfterDestroy cases[] = {
		{ "GetAFStatus", CallKind::GetAFStatus,
		  [](qv::TBMHolderClient& c) { return c.GetAFStatus(); },
		  frameholderstub::kNoRegistration },
		{ "SelectBuffer", CallKind::SelectBuffer,
		  [&](qv::TBMHolderClient& c) { return c.SelectBuffer(selectInfo); }, 0 },
		{ "GetSelectZoZoviruFrame(void*, int)", CallKind::GetFrameDo,
		  [](qv::TBMHolderClient& c) { return c.GetSelectZoZoviruFrame(Buf(3), 1); },
		  frameholderstub::kNoRegistration },
		{ "ReleaseSelectedZslFrame", CallKind::ReleaseSelectedZslFrame,
		  [](qv::TBMHolderClient& c) { return c.ReleaseSelectedZslFrame(); }, 0 },
		{ "GetTarget(int, void**)", CallKind::GetTargetBuffers,
		  [&](qv::TBMHolderClient& c) { return c.GetTarget(100, &target); },
		  frameholderstub::kNoRegistration },
		{ "ReleaseTarget", CallKind::ReleaseTargetBuffer,
		  [](qv::TBMHolderClient& c) { return c.ReleaseTarget(Buf(2)); }, 0 },
		{ "FindAndGetTarget(void*, ...)", CallKind::FindAndGetTargetBuffers,
		  [&](qv::TBMHolderClient& c) {
			  return c.FindAndGetTarget(Buf(10), &tbmInfo, &frameNumber, 0);
		  },
		  frameholderstub::kNoRegistration },
	};
	// Frame 100 and an AF status are available for camera 1, so the failures below come from the
	// missing registration and not from missing data.
	frameholderstub::SetFrames(1, { { Buf(10), 100, 0 } });
	frameholderstub::SetAFStatus(7);
	Registered();
	EXPECT_EQ(mClient.Destroy(0), 0);
	ASSERT_EQ(frameholderstub::Calls(CallKind::Unregister).size(), 1u);
	for (const AfterDestroy& c : cases) {
		SCOPED_TRACE(c.name);
		// Cleared for each case, so that the one call left is the one this operation made.
		frameholderstub::ClearCalls();
		EXPECT_EQ(c.operation(mClient), c.expected);
		std::vector<Call> calls = frameholderstub::Calls();
		ASSERT_EQ(calls.size(), 1u);
		EXPECT_EQ(calls[0].kind, c.kind);
		EXPECT_EQ(calls[0].handle, nullptr);
	}
	EXPECT_EQ(target, Buf(99));
	EXPECT_EQ(tbmInfo, Buf(98));
	EXPECT_EQ(frameNumber, 7u);

	frameholderstub::ClearCalls();
	EXPECT_EQ(mClient.Destroy(0), 0);
	qv::TBMHolderClient neverRegistered;
	EXPECT_EQ(neverRegistered.Destroy(0), 0);
	EXPECT_THAT(frameholderstub::Calls(), IsEmpty());
	EXPECT_THAT(frameholderstub::Violations(), IsEmpty());

	// A new registration is the one the operations pass, and it ends once.
	void* handle = Registered();
	EXPECT_EQ(mClient.GetAFStatus(), 7);
	EXPECT_EQ(frameholderstub::Calls(CallKind::GetAFStatus).at(0).handle, handle);
	mClient.Destroy(0);
	mClient.Destroy(0);
	// Registered cleared the calls, so this counts the two Destroy calls just above: the first
	// ends the registration, the second finds null and asks nothing of the frame holder.
	EXPECT_EQ(frameholderstub::Calls(CallKind::Unregister).size(), 1u);
	EXPECT_EQ(frameholderstub::ActiveRegistrations(), 0u);
	EXPECT_THAT(frameholderstub::Violations(), IsEmpty());
}

// Operations that hand the stored handle through, with what they return
// when the frame holder answers `queued`.
struct ForwardCase {
	const char* name;
	CallKind kind;
	std::function<int(qv::TBMHolderClient&)> operation;
	// The status the stub is told to answer with. It is nonzero in every case, so a result of 0
	// proves that the client dropped it.
	int32_t queued;
	int expected;
	// The pointer and the number expected in the recorded call; null or 0 where the operation
	// takes no such argument.
	void* pointer;
	int intArg;
};

TEST_F(ClientTest, ForwardingOperationsPassTheHandleAndStatusesAsStated)
{
	auto* selectInfo = reinterpret_cast<ZslBufferSelectInfo*>(Buf(1));
	const ForwardCase cases[] = {
		{ "SelectBuffer ignores the status", CallKind::SelectBuffer,
		  [&](qv::TBMHolderClient& c) { return c.SelectBuffer(selectInfo); }, 9, 0, Buf(1), 0 },
		{ "ReleaseTarget ignores the status", CallKind::ReleaseTargetBuffer,
		  [](qv::TBMHolderClient& c) { return c.ReleaseTarget(Buf(2)); }, 4, 0, Buf(2), 0 },
		{ "ReleaseSelectedZslFrame ignores the status", CallKind::ReleaseSelectedZslFrame,
		  [](qv::TBMHolderClient& c) { return c.ReleaseSelectedZslFrame(); }, -2, 0,
		  nullptr, 0 },
		{ "GetSelectZoZoviruFrame(void*, int) returns it", CallKind::GetFrameDo,
		  [](qv::TBMHolderClient& c) { return c.GetSelectZoZoviruFrame(Buf(3), 42); }, 11,
		  11, Buf(3), 42 },
		{ "GetAFStatus returns it", CallKind::GetAFStatus,
		  [](qv::TBMHolderClient& c) { return c.GetAFStatus(); }, -7, -7, nullptr, 0 },
	};
	void* handle = Registered();
	for (const ForwardCase& c : cases) {
		SCOPED_TRACE(c.name);
		frameholderstub::ClearCalls();
		frameholderstub::QueueStatus(c.kind, c.queued);
		EXPECT_EQ(c.operation(mClient), c.expected);
		std::vector<Call> calls = frameholderstub::Calls();
		ASSERT_EQ(calls.size(), 1u);
		EXPECT_EQ(calls[0].kind, c.kind);
		EXPECT_EQ(calls[0].handle, handle);
		EXPECT_EQ(calls[0].pointer, c.pointer);
		EXPECT_EQ(calls[0].intArg, c.intArg);
	}
	EXPECT_THAT(Lines(), IsEmpty());
	EXPECT_THAT(frameholderstub::Violations(), IsEmpty());
}

TEST_F(ClientTest, ReleaseSelectedBufferCallsNothing)
{
	// Zero, positive, negative and large values give the same result, so the argument has no
	// effect.
	for (int argument : { 0, 1, -1, 1 << 30 })
		EXPECT_EQ(mClient.ReleaseSelectedBuffer(argument), 0);
	EXPECT_THAT(frameholderstub::Calls(), IsEmpty());
	EXPECT_THAT(Lines(), IsEmpty());
}

TEST_F(ClientTest, GetTargetOfOneFrameFillsTheRecordAndStoresTheEntry)
{
	frameholderstub::SetFrames(1, { { Buf(10), 100, 0 }, { Buf(11), 101, 0 } });
	void* handle = Registered();
	// A marker for what the caller had before; a successful call has to replace it.
	void* target = Buf(99);
	EXPECT_EQ(mClient.GetTarget(101, &target), 0);
	EXPECT_EQ(target, Buf(11));
	EXPECT_THAT(Lines(), ElementsAre(Info(rptest::Format("pHandle %p  handle[0] %p",
							     static_cast<void*>(&target), Buf(11)))));

	std::vector<Call> calls = frameholderstub::Calls();
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].kind, CallKind::GetTargetBuffers);
	EXPECT_EQ(calls[0].handle, handle);
	// The frame number comes from the caller, while the count of 1 and the request flag are filled
	// in by the client.
	const GetTargetInfo& info = calls[0].targetInfo;
	EXPECT_EQ(info.frameNumber, 101);
	EXPECT_EQ(info.numBuffers, 1u);
	EXPECT_EQ(info.requestFlag, 1);
	EXPECT_EQ(info.queryArg, 0u);
	// BytesZero takes half-open ranges, so this covers bytes 17 to 19 and the next check runs from
	// byte 24 to the end. The record must not carry leftover stack contents to the frame holder.
	EXPECT_TRUE(holdertest::BytesZero(info, 17, 20));
	EXPECT_TRUE(holdertest::BytesZero(info, 24, sizeof(info)));
	// The slot handed to the frame holder holds null, not Buf(99), so it is the client's own
	// variable and not the caller's output.
	EXPECT_THAT(calls[0].targetHandlesOnEntry, ElementsAre(nullptr));
}

TEST_F(ClientTest, GetTargetOfOneFrameFailureLeavesTheOutputAndLogsNothing)
{
	// The stand-in still writes the entry it found; the caller must not see it.
	frameholderstub::SetFrames(1, { { Buf(10), 100, 0 } });
	Registered();
	frameholderstub::QueueStatus(CallKind::GetTargetBuffers, 5);
	void* target = Buf(99);
	EXPECT_EQ(mClient.GetTarget(100, &target), 5);
	// The client has to receive the entry in its own variable and copy it out on status 0. Passing
	// the caller's pointer straight on would leave Buf(10) here.
	EXPECT_EQ(target, Buf(99));
	EXPECT_THAT(Lines(), IsEmpty());
}

TEST_F(ClientTest, FindByPointerFillsTheRecordAndStoresBothEntries)
{
	frameholderstub::SetFrames(1, { { Buf(10), 100, 0 }, { Buf(11), 101, 0 } });
	void* handle = Registered();
	void* tbmInfo = Buf(99);
	unsigned int frameNumber = 7;
	EXPECT_EQ(mClient.FindAndGetTarget(Buf(11), &tbmInfo, &frameNumber, 0x55), 0);
	EXPECT_EQ(tbmInfo, Buf(11));
	EXPECT_EQ(frameNumber, 101u);

	std::vector<Call> calls = frameholderstub::Calls();
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].handle, handle);
	const FindTargetInfo& info = calls[0].findInfo;
	// A search by pointer uses mode 0 and key 0; the buffer to look for travels in the input
	// array, which has one entry.
	EXPECT_EQ(info.searchMode, 0u);
	EXPECT_EQ(info.numBuffers, 1u);
	EXPECT_THAT(calls[0].findInputs, ElementsAre(Buf(11)));
	EXPECT_EQ(info.searchKey, 0u);
	EXPECT_THAT(calls[0].findTbmInfosOnEntry, ElementsAre(nullptr));
	// The number starts as all ones, so a frame holder that writes none can be told from one that
	// reports frame 0.
	EXPECT_THAT(calls[0].findFrameNumbersOnEntry, ElementsAre(0xFFFFFFFFu));
	EXPECT_EQ(info.reserved0, 0u);
	// The caller's last argument arrives here unchanged; 0x55 is a value that neither zeroing nor
	// a default would produce.
	EXPECT_EQ(info.queryArg, 0x55u);
	EXPECT_EQ(info.hdrInfo, nullptr);
	EXPECT_TRUE(holdertest::BytesZero(info, 56, sizeof(info)));
	EXPECT_THAT(Lines(), IsEmpty());
}

TEST_F(ClientTest, FindByPointerWithoutAFrameNumberStoresAllOnes)
{
	frameholderstub::HeldFrame silent{ Buf(10), 100, 0 };
	// The frame is found but its number is not written, so the client's starting value is what
	// reaches the caller.
	silent.reportsFrameNumber = false;
	frameholderstub::SetFrames(1, { silent });
	Registered();
	void* tbmInfo = nullptr;
	unsigned int frameNumber = 7;
	EXPECT_EQ(mClient.FindAndGetTarget(Buf(10), &tbmInfo, &frameNumber, 0), 0);
	EXPECT_EQ(tbmInfo, Buf(10));
	// The 7 is overwritten even though no number was reported. A caller has to compare with
	// 0xFFFFFFFF before using the number, as status 0 alone does not promise one.
	EXPECT_EQ(frameNumber, 0xFFFFFFFFu);
}

TEST_F(ClientTest, FindByPointerFailureLeavesBothOutputs)
{
	frameholderstub::SetFrames(1, { { Buf(10), 100, 0 } });
	Registered();
	void* tbmInfo = Buf(99);
	unsigned int frameNumber = 7;
	// The queued status serves one call. The first search gets 5 although Buf(10) is held; the
	// second looks for Buf(12), which is not, and gets the stub's kNotFound.
	frameholderstub::QueueStatus(CallKind::FindAndGetTargetBuffers, 5);
	EXPECT_EQ(mClient.FindAndGetTarget(Buf(10), &tbmInfo, &frameNumber, 0), 5);
	// Not held: the stand-in's own refusal.
	EXPECT_EQ(mClient.FindAndGetTarget(Buf(12), &tbmInfo, &frameNumber, 0),
		  frameholderstub::kNotFound);
	EXPECT_EQ(tbmInfo, Buf(99));
	EXPECT_EQ(frameNumber, 7u);
	EXPECT_THAT(Lines(), IsEmpty());
}

TEST_F(ClientTest, NullOutputsAreRefusedBeforeTheFrameHolderIsAsked)
{
	Registered();
	void* tbmInfo = nullptr;
	unsigned int frameNumber = 0;
	// The client is registered, so the null output is the sole reason for the refusal. For the
	// search, either missing output is enough.
	EXPECT_EQ(mClient.GetTarget(1, nullptr), qv::kTBMHolderBadValue);
	EXPECT_EQ(mClient.FindAndGetTarget(Buf(1), nullptr, &frameNumber, 0), qv::kTBMHolderBadValue);
	EXPECT_EQ(mClient.FindAndGetTarget(Buf(1), &tbmInfo, nullptr, 0), qv::kTBMHolderBadValue);
	EXPECT_THAT(frameholderstub::Calls(), IsEmpty());
	EXPECT_THAT(Lines(), ElementsAre(Error("GetTarget null argument"),
					 Error("FindAndGetTarget null argument"),
					 Error("FindAndGetTarget null argument")));
}

using rptest::SlotOf;

// Under the Itanium C++ ABI a virtual destructor takes two slots, here 0 and 1, so the operations
// start at 2. Compiled callers reach a virtual function by its slot, so inserting or reordering
// one would send them to a different operation.
TEST(ClientLayoutTest, VirtualSlotsAreInTheInterfaceOrder)
{
	using C = qv::TBMHolderClient;
	EXPECT_EQ(SlotOf(&C::Register), 2);
	EXPECT_EQ(SlotOf(&C::SelectBuffer), 3);
	// Overloads share a name, so the cast to an exact signature picks the one to measure. This one
	// has slot 4, while its longer namesake has slot 16.
	EXPECT_EQ(SlotOf(static_cast<int (C::*)(void*, int)>(&C::GetSelectZoZoviruFrame)), 4);
	EXPECT_EQ(SlotOf(&C::ReleaseSelectedBuffer), 5);
	EXPECT_EQ(SlotOf(&C::ReleaseSelectedZslFrame), 6);
	EXPECT_EQ(SlotOf(&C::Destroy), 7);
	EXPECT_EQ(SlotOf(static_cast<int (C::*)(int, void**)>(&C::GetTarget)), 8);
	EXPECT_EQ(SlotOf(&C::ReleaseTarget), 9);
	EXPECT_EQ(SlotOf(static_cast<int (C::*)(void*, void**, unsigned int*, unsigned int)>(
			  &C::FindAndGetTarget)),
		  10);
	EXPECT_EQ(SlotOf(static_cast<int (C::*)(unsigned int, unsigned long long, unsigned int,
						void**, unsigned int*, unsigned int, QvHdrFrameInfo*)>(
			  &C::FindAndGetTarget)),
		  11);
	EXPECT_EQ(SlotOf(&C::GetZoZoviruFrame), 12);
	EXPECT_EQ(SlotOf(&C::GetZoZoviruFrameHDR), 13);
	EXPECT_EQ(SlotOf(&C::GetZoZoviruFrameDual), 14);
	EXPECT_EQ(SlotOf(static_cast<int (C::*)(int, void**, unsigned int, unsigned int, unsigned int)>(
			  &C::GetTarget)),
		  15);
	EXPECT_EQ(SlotOf(static_cast<int (C::*)(unsigned int, unsigned int, void**, unsigned int*,
						int, void*)>(&C::GetSelectZoZoviruFrame)),
		  16);
	EXPECT_EQ(SlotOf(&C::GetSelectZoZoviruFrameDual), 17);
	EXPECT_EQ(SlotOf(&C::GetAFStatus), 18);
}

// Checks the total size first: if it equals the sum of the four parts, there is no padding and no
// further member. The start and the end of the object are then checked by address.
TEST(ClientLayoutTest, MembersFollowTheVirtualTablePointerInOrder)
{
	// Virtual table pointer, the base's weak self-reference, m_mutex, m_handle.
	EXPECT_EQ(sizeof(qv::TBMHolderClient), sizeof(void*) +
						       sizeof(std::weak_ptr<qv::TBMHolderClient>) +
						       sizeof(std::mutex) + sizeof(void*));
	qv::TBMHolderClient client;
	// Converting to the base class gives its address inside the object. It lies one pointer in,
	// since the virtual table pointer comes first.
	const auto* base =
		static_cast<const std::enable_shared_from_this<qv::TBMHolderClient>*>(&client);
	EXPECT_EQ(reinterpret_cast<const char*>(base) - reinterpret_cast<const char*>(&client),
		  static_cast<ptrdiff_t>(sizeof(void*)));
	// The last eight bytes are m_handle, null from construction.
	void* handle = reinterpret_cast<void*>(1);
	// The member is read by copying the object's last bytes. The local starts as 1, so a null
	// afterwards must have come from the object.
	std::memcpy(&handle, reinterpret_cast<const char*>(&client) + sizeof(client) - sizeof(void*),
		    sizeof(handle));
	EXPECT_EQ(handle, nullptr);
}

TEST_F(ClientTest, ThePoolHandsOutClientsWithTheirSelfReference)
{
	std::shared_ptr<qv::TBMHolderClient> client = GetResourcePool()->CreateTBMHolderClient();
	ASSERT_NE(client, nullptr);
	// The caller holds the sole reference, so the pool does not keep the client alive.
	EXPECT_EQ(client.use_count(), 1);
	// shared_from_this throws std::bad_weak_ptr unless a shared_ptr owns the object, so this works
	// just because the factory hands the client out in one.
	std::shared_ptr<qv::TBMHolderClient> self = client->shared_from_this();
	EXPECT_EQ(self.get(), client.get());
	EXPECT_EQ(client.use_count(), 2);
	// The first client is still alive here, so an equal address could not come from reused memory:
	// a second call has to make a separate client.
	EXPECT_NE(GetResourcePool()->CreateTBMHolderClient(), client);

	// Constructed directly, the self-reference stays empty.
	EXPECT_TRUE(mClient.weak_from_this().expired());

	EXPECT_EQ(client->Register(3), 0);
	client->Destroy(0);
	EXPECT_EQ(frameholderstub::ActiveRegistrations(), 0u);
}

} // namespace
