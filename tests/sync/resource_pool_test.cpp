// The pool's factories, its reserved slots, its slot order and the
// release of handed-back sessions by client-kind name.
#include "SyncTestSupport.h"
#include "VirtualSlot.h"

#include <cstddef>
#include <thread>

#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/IPEReprocMultipleInstanceClient.h"
#include "resourcepool/MLAWBClient.h"
#include "resourcepool/Raw2yuvClientController.h"
#include "resourcepool/ResourcePool.h"

using namespace synctest;
using rptest::SlotOf;

namespace {

// Tests the shared pool that builds the clients and ends sessions handed back to it under a client
// name. The first two tests need no fixture: they check that threads get the same pool and that
// virtual functions keep their slot numbers. The others send real requests through two clients,
// release a handle through the pool, then send again to see whether the client still uses its
// stored session. They note the length of the engine's call list before each step and examine what
// was added after it.
TEST(ResourcePoolTest, OnePoolForEveryCallerAndThread)
{
	ResourcePool* fromA = nullptr;
	ResourcePool* fromB = nullptr;
	std::thread a([&] { fromA = GetResourcePool(); });
	std::thread b([&] { fromB = GetResourcePool(); });
	// Both joins must come before the pointers are read, since each thread writes one of them.
	a.join();
	b.join();
	ASSERT_NE(fromA, nullptr);
	EXPECT_EQ(fromA, fromB);
	EXPECT_EQ(GetResourcePool(), fromA);
}

// Virtual calls go by position, so adding, removing or reordering a virtual function can send an
// already compiled caller to the wrong one. These numbers hold the layout in place. Note that the
// last client differs from the others: its process comes at slot 2 and its Init at 4, where they
// have Init at 2 and Process at 3.
TEST(ResourcePoolTest, SlotOrderOfThePoolAndTheClients)
{
	EXPECT_EQ(SlotOf(&ResourcePool::CreateRaw2yuvClient), 2);
	EXPECT_EQ(SlotOf(&ResourcePool::ReservedFactory3), 3);
	EXPECT_EQ(SlotOf(&ResourcePool::CreateIPEReprocClient), 7);
	EXPECT_EQ(SlotOf(&ResourcePool::CreateMLAWBClient), 8);
	EXPECT_EQ(SlotOf(&ResourcePool::CreateIPEReprocMultipleInstanceClient), 9);
	EXPECT_EQ(SlotOf(&ResourcePool::ReleaseClientHandle), 20);

	EXPECT_EQ(SlotOf(&IPEReprocClient::Init), 2);
	EXPECT_EQ(SlotOf(&IPEReprocClient::Process), 3);
	EXPECT_EQ(SlotOf(&IPEReprocClient::Stop), 4);
	EXPECT_EQ(SlotOf(&IPEReprocClient::SetPostprocHandle), 5);
	EXPECT_EQ(SlotOf(&IPEReprocMultipleInstanceClient::Init), 2);
	EXPECT_EQ(SlotOf(&IPEReprocMultipleInstanceClient::Process), 3);
	EXPECT_EQ(SlotOf(&IPEReprocMultipleInstanceClient::Stop), 4);
	EXPECT_EQ(SlotOf(&IPEReprocMultipleInstanceClient::SetPostprocHandle), 5);
	EXPECT_EQ(SlotOf(&MLAWBClient::Init), 2);
	EXPECT_EQ(SlotOf(&MLAWBClient::Process), 3);
	EXPECT_EQ(SlotOf(&MLAWBClient::Stop), 4);
	EXPECT_EQ(SlotOf(&MLAWBClient::SetPostprocHandle), 5);
	EXPECT_EQ(SlotOf(&Raw2yuvClientController::process), 2);
	EXPECT_EQ(SlotOf(&Raw2yuvClientController::Deinit), 3);
	EXPECT_EQ(SlotOf(&Raw2yuvClientController::Init), 4);
	EXPECT_EQ(SlotOf(&Raw2yuvClientController::Reserved5), 5);
	EXPECT_EQ(SlotOf(&Raw2yuvClientController::Reserved15), 15);
}

class PoolReleaseTest : public SyncClientTest
{
protected:
	void SetUp() override
	{
		SyncClientTest::SetUp();
		mPool = GetResourcePool();
		mIpe = mPool->CreateIPEReprocClient();
		mMlawb = mPool->CreateMLAWBClient();
		mIpeInfo = ImageRequest<IPEReprocInfo>(16, 16, 16, 16);
		mMlawbInfo = ImageRequest<MLAWBInfo>(16, 16, 16, 16);
	}

	// Runs a request and returns the session this client keeps afterwards. It opens a new session
	// only when the stored one is missing or does not fit the request, so calling it twice with an
	// unchanged request can return the same handle.
	PostprocHandle IpeSession()
	{
		EXPECT_EQ(mIpe->Process(&mIpeInfo), 0);
		return adaptstub::HeldHandles().back().second;
	}

	// Engine calls since `from`, as kind and handle.
	static std::vector<std::pair<enginestub::CallKind, PostprocHandle>> CallsSince(size_t from)
	{
		std::vector<std::pair<enginestub::CallKind, PostprocHandle>> out;
		auto calls = enginestub::Calls();
		for (size_t i = from; i < calls.size(); i++)
			out.emplace_back(calls[i].kind, calls[i].handle);
		return out;
	}

	// The calls that ending a handle must produce, in order: its resources are released first,
	// then it is destroyed.
	static std::vector<std::pair<enginestub::CallKind, PostprocHandle>> EndOf(PostprocHandle h)
	{
		return { { enginestub::CallKind::ReleaseResources, h },
			 { enginestub::CallKind::Destroy, h } };
	}

	ResourcePool* mPool = nullptr;
	std::shared_ptr<IPEReprocClient> mIpe;
	std::shared_ptr<MLAWBClient> mMlawb;
	IPEReprocInfo mIpeInfo;
	MLAWBInfo mMlawbInfo;
};

TEST_F(PoolReleaseTest, FactoriesBuildIndependentClientsAndReservedSlotsAreEmpty)
{
	auto first = mPool->CreateIPEReprocMultipleInstanceClient();
	auto second = mPool->CreateIPEReprocMultipleInstanceClient();
	ASSERT_NE(first, nullptr);
	EXPECT_NE(first.get(), second.get());
	// A count of 1 means the pool keeps no reference of its own, so the client is destroyed when
	// the caller lets go.
	EXPECT_EQ(first.use_count(), 1);
	first.reset();
	EXPECT_EQ(second->Process(&mIpeInfo), 0);
	// Both temporaries live until the comparison is done, so a reused address cannot make two
	// separate clients look equal.
	EXPECT_NE(mPool->CreateRaw2yuvClient(), mPool->CreateRaw2yuvClient());
	EXPECT_NE(mPool->CreateMLAWBClient(), mPool->CreateMLAWBClient());
	EXPECT_NE(mPool->CreateIPEReprocClient(), mPool->CreateIPEReprocClient());

	// The checks above made engine calls and log lines, which have to go before the reserved slots
	// can be shown to add none.
	enginestub::Reset();
	log.Clear();
	EXPECT_EQ(mPool->ReservedFactory3(), nullptr);
	EXPECT_EQ(mPool->ReservedFactory4(), nullptr);
	EXPECT_EQ(mPool->ReservedFactory12(), nullptr);
	EXPECT_EQ(mPool->ReservedFactory13(), nullptr);
	EXPECT_EQ(mPool->ReservedFactory14(), nullptr);
	EXPECT_EQ(mPool->ReservedFactory15(), nullptr);
	EXPECT_EQ(mPool->ReservedFactory16(), nullptr);
	EXPECT_EQ(mPool->ReservedFactory17(), nullptr);
	EXPECT_TRUE(log.Lines().empty());
	EXPECT_TRUE(enginestub::Calls().empty());
}

// A null handle is ignored whether the name is known or not, and it must not make the client
// forget the session it has stored.
TEST_F(PoolReleaseTest, NullHandleDoesNothing)
{
	IpeSession();
	size_t mark = enginestub::Calls().size();
	log.Clear();
	mPool->ReleaseClientHandle("IPEClient", nullptr);
	mPool->ReleaseClientHandle("Unknown", nullptr);
	EXPECT_EQ(enginestub::Calls().size(), mark);
	EXPECT_TRUE(log.Lines().empty());

	// The stored session is still the one in use.
	EXPECT_EQ(mIpe->Process(&mIpeInfo), 0);
	// Query followed directly by Process, with no Create between them, means the stored session
	// was used again.
	EXPECT_EQ(CallWords(mark), (std::vector<std::string>{ "Query", "Process#1" }));
}

// One name given to the pool, and which of the two clients is expected to lose its stored handle
// because of it.
struct NameCase {
	const char* name;
	bool ipeKind;   // forgets the IPE reprocess session
	bool mlawbKind; // forgets the ML AWB handle
};

// Any name ends the handle it comes with, even an empty or unknown one, but the name alone decides
// whose stored handle is cleared. Each round runs both clients afterwards, which shows the effect
// on the right one and the lack of effect on the other.
TEST_F(PoolReleaseTest, EveryNameEndsTheHandleAndOnlyTwoKindsForgetTheirs)
{
	const NameCase cases[] = {
		{ "IPEClient", true, false },
		{ "JpegClient", false, false },
		{ "Rawunpack", false, false },
		{ "Raw2Jpeg", false, false },
		{ "MLAWBClient", false, true },
		{ "IPEReprocMultipleInstance", false, false },
		// Exact, case-sensitive, whole-string comparison.
		{ "ipeclient", false, false },
		{ "RawUnpack", false, false },
		{ "rawunpack", false, false },
		{ "MLAWBclient", false, false },
		{ "IPEClient ", false, false },
		{ "IPE", false, false },
		{ "", false, false },
		{ "Raw2yuv", false, false },
	};
	for (const NameCase& c : cases) {
		SCOPED_TRACE(c.name);
		PostprocHandle ipe = IpeSession();
		// The ML AWB kind holds a handle handed in from outside, unless
		// this case releases that very handle.
		PostprocHandle mlawbStored = DirectSession(9);
		mMlawb->SetPostprocHandle(mlawbStored);
		// Names that clear nothing get a separate session, so ending it leaves both stored handles
		// usable for the checks below.
		PostprocHandle h = c.ipeKind ? ipe : c.mlawbKind ? mlawbStored : DirectSession(3);

		size_t mark = enginestub::Calls().size();
		log.Clear();
		mPool->ReleaseClientHandle(c.name, h);
		EXPECT_EQ(CallsSince(mark), EndOf(h));
		EXPECT_TRUE(log.Lines().empty());

		// IPE reprocess: a forgotten session makes the next request open a
		// new one even with the same key.
		mark = enginestub::Calls().size();
		ASSERT_EQ(mIpe->Process(&mIpeInfo), 0);
		auto words = CallWords(mark);
		ASSERT_FALSE(words.empty());
		if (c.ipeKind) {
			ASSERT_EQ(words.size(), 3u);
			// Searching backwards from position 0 can match only at the start, so this tests for a
			// prefix. The session number is left out because it grows from round to round.
			EXPECT_EQ(words[1].rfind("Create(3)", 0), 0u);
		} else {
			EXPECT_EQ(words.size(), 2u);
		}

		// ML AWB: a forgotten handle makes the request open its own session;
		// otherwise the stored one is used and ended.
		mark = enginestub::Calls().size();
		ASSERT_EQ(mMlawb->Process(&mMlawbInfo), 0);
		auto calls = CallsSince(mark);
		if (c.mlawbKind) {
			// The client's own session takes Create, Process, Release and Destroy, four calls; a
			// stored handle needs just the last three.
			ASSERT_EQ(calls.size(), 4u);
			EXPECT_EQ(calls[0].first, enginestub::CallKind::Create);
		} else {
			ASSERT_EQ(calls.size(), 3u);
			EXPECT_EQ(calls[0], std::make_pair(enginestub::CallKind::Process, mlawbStored));
		}
		EXPECT_EQ(enginestub::Violations(), std::vector<std::string>{});
	}
}

// The platform still has the replaced session's handle: giving it back
// reaches nothing (one error line). With an engine that gives the address
// again the two handles are one value, and it names the current session;
// this case needs the engine to give distinct addresses.
TEST_F(PoolReleaseTest, AnIPEClientHandleAlreadyReplacedIsNotEndedTwice)
{
	enginestub::SetDistinctAddresses(true);
	PostprocHandle old = IpeSession();
	mIpeInfo.srcWidth = 17;
	PostprocHandle current = IpeSession();
	ASSERT_NE(old, current);

	size_t mark = enginestub::Calls().size();
	mPool->ReleaseClientHandle("IPEClient", old);
	EXPECT_TRUE(CallsSince(mark).empty());

	// The current session is untouched and still the one in use.
	EXPECT_EQ(mIpe->Process(&mIpeInfo), 0);
	EXPECT_EQ(CallsSince(mark).back(), std::make_pair(enginestub::CallKind::Process, current));

	mark = enginestub::Calls().size();
	mPool->ReleaseClientHandle("IPEClient", current);
	EXPECT_EQ(CallsSince(mark), EndOf(current));
}

TEST_F(PoolReleaseTest, AnIPEClientHandleHandedInFromOutsideIsEndedWhileStored)
{
	PostprocHandle outside = DirectSession(3);
	mIpe->SetPostprocHandle(outside);
	size_t mark = enginestub::Calls().size();
	mPool->ReleaseClientHandle("IPEClient", outside);
	EXPECT_EQ(CallsSince(mark), EndOf(outside));
	EXPECT_EQ(mIpe->Process(&mIpeInfo), 0);
	// The two calls that ended the outside handle are skipped. That handle was session 1, so the
	// client's replacement is session 2.
	EXPECT_EQ(CallWords(mark + 2),
		  (std::vector<std::string>{ "Query", "Create(3)#2", "Process#2" }));
}

} // namespace
