// One owner for every engine session, seen as a caller sees it: a handle
// the platform gave to two kinds and one of them ended is never used or
// ended again, however many sessions end in between and whatever address
// the engine gives next; ReleaseClientHandle ends a platform session the
// named kind does not store; a platform that gives a session back from
// inside HoldResourcePool; an engine that gives an open session's address.
// The engine stand-in gives a destroyed session's address to the next
// session, as an allocator does.
#include "SyncTestSupport.h"

#include <memory>

#include "Assert.h"
#include "PostprocAdapter.h"
#include "SessionRegistry.h"
#include "resourcepool/IFEClient.h"
#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/IPEReprocMultipleInstanceClient.h"
#include "resourcepool/MLAWBClient.h"
#include "resourcepool/ResourcePool.h"

using namespace synctest;

namespace {

class SessionOwnerTest : public SyncClientTest
{
protected:
	void SetUp() override
	{
		SyncClientTest::SetUp();
		rptest::SilenceLog();
		mPool = GetResourcePool();
		mIpe = mPool->CreateIPEReprocClient();
		mMlawb = mPool->CreateMLAWBClient();
		mIpeInfo = ImageRequest<IPEReprocInfo>(16, 16, 16, 16);
		mMlawbInfo = ImageRequest<MLAWBInfo>(16, 16, 16, 16);
		// The kinds' stored sessions are process-wide: start with none.
		mIpe->SetPostprocHandle(nullptr);
		mMlawb->SetPostprocHandle(nullptr);
	}

	void TearDown() override
	{
		adaptstub::SetOnHold(nullptr);
		mIpe->SetPostprocHandle(nullptr);
		SyncClientTest::TearDown();
	}

	// The session was ended exactly once and nothing reached it after.
	static void ExpectEndedOnceAndLeftAlone(int sessionId)
	{
		EXPECT_EQ(CallsOnSession(enginestub::CallKind::ReleaseResources, sessionId), 1u);
		EXPECT_EQ(CallsOnSession(enginestub::CallKind::Destroy, sessionId), 1u);
		std::vector<enginestub::Call> calls = enginestub::Calls();
		bool destroyed = false;
		for (const enginestub::Call& call : calls) {
			if (call.sessionId != sessionId)
				continue;
			EXPECT_FALSE(destroyed) << "a call after the destroy";
			destroyed = destroyed || call.kind == enginestub::CallKind::Destroy;
		}
	}

	// The platform gives one of its sessions to both kinds; the ML AWB
	// request uses and ends it.
	int SharedSessionEndedByMlawb()
	{
		PostprocHandle shared = DirectSession(kSessionIpeReprocess);
		int id = SessionAt(shared);
		mIpe->SetPostprocHandle(shared);
		mMlawb->SetPostprocHandle(shared);
		EXPECT_EQ(mMlawb->Process(&mMlawbInfo), 0);
		EXPECT_EQ(CallsOnSession(enginestub::CallKind::Destroy, id), 1u);
		return id;
	}

	ResourcePool* mPool = nullptr;
	std::shared_ptr<IPEReprocClient> mIpe;
	std::shared_ptr<MLAWBClient> mMlawb;
	IPEReprocInfo mIpeInfo;
	MLAWBInfo mMlawbInfo;
};

// However many sessions end between the two ends (here 300 ML AWB and
// multi-instance requests, each opening and ending one), the IPE kind's
// copy of the shared session is gone: its next request opens a session of
// its own, and a release of the shared handle reaches nothing.
TEST_F(SessionOwnerTest, SharedSessionEndedByOneKindStaysEndedAfterHundredsOfOtherEnds)
{
	for (bool distinct : { true, false }) {
		SCOPED_TRACE(distinct ? "distinct addresses" : "addresses given again");
		enginestub::Reset();
		enginestub::SetDistinctAddresses(distinct);
		int shared = SharedSessionEndedByMlawb();
		auto multi = mPool->CreateIPEReprocMultipleInstanceClient();
		for (int i = 0; i < 150; i++) {
			ASSERT_EQ(mMlawb->Process(&mMlawbInfo), 0);
			ASSERT_EQ(multi->Process(&mIpeInfo), 0);
		}

		size_t mark = enginestub::Calls().size();
		ASSERT_EQ(mIpe->Process(&mIpeInfo), 0);
		std::vector<std::string> words = CallWords(mark);
		ASSERT_EQ(words.size(), 3u);
		EXPECT_EQ(words[1].rfind("Create(3)", 0), 0u) << "a session of its own";
		mIpeInfo.dstWidth = 8; // a new configuration ends the kind's session
		ASSERT_EQ(mIpe->Process(&mIpeInfo), 0);
		mIpeInfo.dstWidth = 16;
		ExpectEndedOnceAndLeftAlone(shared);
		EXPECT_EQ(CallsOnSession(enginestub::CallKind::Process, shared), 1u);
		EXPECT_EQ(enginestub::Violations(), std::vector<std::string>{});
	}
}

// The engine gives the ended shared session's address to an IFE client's
// new session. The IPE kind's stale copy must not reach it: its request
// goes to a session of its own, the IFE session is neither used nor
// destroyed by it, and the IFE client's next request reaches its own.
TEST_F(SessionOwnerTest, AStaleCopyNeverReachesTheSessionNowAtItsAddress)
{
	int shared = SharedSessionEndedByMlawb();
	PostprocHandle sharedAddress = enginestub::Sessions()[static_cast<size_t>(shared - 1)].handle;

	enginestub::SetCompletionMode(enginestub::CompletionMode::Inline);
	std::shared_ptr<IFEClient> ife = mPool->CreateIFEClient();
	auto request = [this] {
		auto info = std::make_shared<IfeProcInfo>();
		info->width = info->height = info->stride = 16;
		info->addr = mSrc;
		IfeOutputInfo output;
		output.width = output.height = 16;
		output.addr = mDst;
		info->outputs.push_back(output);
		info->frameNum = 1;
		info->callback = [](int) {};
		return info;
	};
	ASSERT_EQ(ife->process(request()), 0);
	int ifeSession = enginestub::Sessions().back().id;
	ASSERT_EQ(enginestub::Sessions().back().handle, sharedAddress)
		<< "the stand-in gives the destroyed session's address again";

	ASSERT_EQ(mIpe->Process(&mIpeInfo), 0);
	mIpeInfo.dstWidth = 8;
	ASSERT_EQ(mIpe->Process(&mIpeInfo), 0);
	ASSERT_EQ(ife->process(request()), 0);

	EXPECT_EQ(CallsOnSession(enginestub::CallKind::Process, ifeSession), 2u)
		<< "only the IFE client's own requests";
	EXPECT_EQ(CallsOnSession(enginestub::CallKind::Destroy, ifeSession), 0u);
	ife->Destroy();
	ExpectEndedOnceAndLeftAlone(ifeSession);
	ExpectEndedOnceAndLeftAlone(shared);
}

// A platform session the named kind does not store is ended once, under
// its name or any other: never handed in, handed and then replaced, handed
// and then cleared.
TEST_F(SessionOwnerTest, ReleaseEndsAPlatformSessionTheNamedKindDoesNotStore)
{
	enum class Path { NeverHandedIn, HandedThenReplaced, HandedThenCleared };
	struct Case {
		const char* what;
		Path path;
		const char* name;
	};
	const Case cases[] = {
		{ "never handed in, IPEClient", Path::NeverHandedIn, "IPEClient" },
		{ "replaced, IPEClient", Path::HandedThenReplaced, "IPEClient" },
		{ "cleared, IPEClient", Path::HandedThenCleared, "IPEClient" },
		{ "never handed in, MLAWBClient", Path::NeverHandedIn, "MLAWBClient" },
		{ "replaced, MLAWBClient", Path::HandedThenReplaced, "MLAWBClient" },
		{ "cleared, Rawunpack", Path::HandedThenCleared, "Rawunpack" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		PostprocHandle platforms = DirectSession(kSessionIpeReprocess);
		int id = SessionAt(platforms);
		if (c.path != Path::NeverHandedIn)
			mIpe->SetPostprocHandle(platforms);
		if (c.path == Path::HandedThenReplaced)
			mIpe->SetPostprocHandle(DirectSession(kSessionIpeReprocess));
		if (c.path == Path::HandedThenCleared)
			mIpe->SetPostprocHandle(nullptr);

		mPool->ReleaseClientHandle(c.name, platforms);
		ExpectEndedOnceAndLeftAlone(id);
		EXPECT_EQ(enginestub::Violations(), std::vector<std::string>{});
	}
}

// A platform that gives the new session back from inside HoldResourcePool:
// the request still goes through on that session (never on null), and
// the session ends when the request's engine call is back, so no session
// is left open that nobody stores.
TEST_F(SessionOwnerTest, ASessionGivenBackFromInsideHoldResourcePoolEndsAfterTheRequest)
{
	adaptstub::SetOnHold([this](const std::string& name, PostprocHandle handle) {
		mPool->ReleaseClientHandle(name, handle);
	});
	const int64_t open = PostprocAdapter::GetInstance().OpenSessions();
	size_t mark = enginestub::Calls().size();
	ASSERT_EQ(mIpe->Process(&mIpeInfo), 0);
	EXPECT_EQ(CallWords(mark), (std::vector<std::string>{ "Query", "Create(3)#1", "Process#1",
							      "Release#1", "Destroy#1" }));
	EXPECT_EQ(PostprocAdapter::GetInstance().OpenSessions(), open);

	adaptstub::SetOnHold(nullptr);
	mark = enginestub::Calls().size();
	ASSERT_EQ(mIpe->Process(&mIpeInfo), 0);
	EXPECT_EQ(CallWords(mark), (std::vector<std::string>{ "Query", "Create(3)#2", "Process#2" }));
	mPool->ReleaseClientHandle("IPEClient", adaptstub::HeldHandles().back().second);
	EXPECT_EQ(PostprocAdapter::GetInstance().OpenSessions(), open);
}

// A platform that gives the new session back from inside HoldResourcePool
// and at once hands the same handle to the ML AWB kind: the session is
// being ended (it ends when the IPE request's engine call is back), so the
// handle is stale and not stored; the ML AWB request opens a session of
// its own, and the IPE session ends once.
TEST_F(SessionOwnerTest, AHandleHandedInWhileItsSessionIsEndingIsNotStored)
{
	adaptstub::SetOnHold([this](const std::string& name, PostprocHandle handle) {
		mPool->ReleaseClientHandle(name, handle);
		mMlawb->SetPostprocHandle(handle);
	});
	ASSERT_EQ(mIpe->Process(&mIpeInfo), 0);
	adaptstub::SetOnHold(nullptr);
	int ipeSession = enginestub::Sessions().back().id;
	size_t mark = enginestub::Calls().size();
	ASSERT_EQ(mMlawb->Process(&mMlawbInfo), 0);
	std::vector<std::string> words = CallWords(mark);
	ASSERT_FALSE(words.empty());
	EXPECT_EQ(words[0].rfind("Create(9)", 0), 0u) << "a session of its own";
	ExpectEndedOnceAndLeftAlone(ipeSession);
	EXPECT_EQ(CallsOnSession(enginestub::CallKind::Process, ipeSession), 1u);
}

// An engine that gives the address of a session still open to a new one:
// two sessions to the library, each ended once, and the count of open
// sessions returns to where it was.
TEST_F(SessionOwnerTest, AnEngineGivingAnOpenAddressAgainLeavesTheCountAbleToReturn)
{
	PostprocAdapter& adapter = PostprocAdapter::GetInstance();
	const int64_t open = adapter.OpenSessions();
	PostprocSessionParams params{};
	params.sessionType = kSessionRawUnpack;
	PostprocHandle first = adapter.Create(&params);
	ASSERT_NE(first, nullptr);
	enginestub::GiveAddressToNextSession(first);
	ASSERT_EQ(adapter.Create(&params), first);
	EXPECT_EQ(adapter.OpenSessions(), open + 2);
	adapter.EndSession(first);
	adapter.EndSession(first);
	EXPECT_EQ(adapter.OpenSessions(), open);
	// The faulty engine's own view of its doubled address is its matter.
	enginestub::Reset();
}

} // namespace

namespace {

// In a debug build a broken invariant of the session records stops at
// once, with its line, instead of corrupting the registry: here a record
// marked ended that no end had claimed.
TEST(SessionRecordAssertions, AnEndNobodyClaimedStopsLoudly)
{
#if RP_ASSERTIONS_ACTIVE
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			__android_log_set_logger(__android_log_stderr_logger);
			__android_log_set_minimum_priority(ANDROID_LOG_ERROR);
			SessionRegistry registry;
			::SessionRecord* record = registry.TakeRecord();
			registry.Ended(record);
		},
		"internal invariant broken: record->state == RecordState::Ending");
#else
	GTEST_SKIP() << "assertions are compiled in debug builds only";
#endif
}

} // namespace
