// The process's count of open engine sessions stays true whatever handles
// callers and the platform end: a session the platform opened and handed
// to a kind, a session handed back under another kind's name. The exit
// step then keeps the engine while an IFE request is in flight, and the
// IFE client's Destroy still reaches the engine.
#include "SyncTestSupport.h"

#include <cstring>
#include <memory>

#include "PostprocAdapter.h"
#include "resourcepool/IFEClient.h"
#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/MLAWBClient.h"
#include "resourcepool/ResourcePool.h"

using namespace synctest;

namespace {

class SessionCountTest : public SyncClientTest
{
protected:
	void SetUp() override
	{
		SyncClientTest::SetUp();
		mPool = GetResourcePool();
		mIpeInfo = ImageRequest<IPEReprocInfo>(16, 16, 16, 16);
		mMlawbInfo = ImageRequest<MLAWBInfo>(16, 16, 16, 16);
		// The IPE kind's state is process-wide: start without a session.
		mPool->CreateIPEReprocClient()->SetPostprocHandle(nullptr);
	}

	void TearDown() override
	{
		enginestub::RunPendingCompletions();
		SyncClientTest::TearDown();
	}

	static PostprocAdapter& Adapter() { return PostprocAdapter::GetInstance(); }

	// An IFE client with one request in flight: the engine keeps its
	// completion until the test runs it.
	std::shared_ptr<IFEClient> IfeWithRequestInFlight()
	{
		enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
		std::shared_ptr<IFEClient> ife = mPool->CreateIFEClient();
		auto info = std::make_shared<IfeProcInfo>();
		info->width = 16;
		info->height = 16;
		info->stride = 16;
		info->addr = mSrc;
		IfeOutputInfo output;
		output.width = 16;
		output.height = 16;
		output.addr = mDst;
		info->outputs.push_back(output);
		info->frameNum = 1;
		info->callback = [](int) {};
		EXPECT_EQ(ife->process(info), 0);
		EXPECT_EQ(enginestub::PendingCompletions(), 1u);
		return ife;
	}

	// The engine calls that named `handle`.
	static size_t CallsOn(enginestub::CallKind kind, PostprocHandle handle)
	{
		size_t n = 0;
		for (const enginestub::Call& call : enginestub::Calls())
			n += call.kind == kind && call.handle == handle;
		return n;
	}

	// The IFE session ends through the engine, and only then is nothing
	// of the library's open.
	void ExpectIfeDestroyReachesTheEngine(IFEClient& ife, int64_t openBefore)
	{
		EXPECT_EQ(Adapter().OpenSessions(), openBefore + 1);
		EXPECT_FALSE(Adapter().UnloadIfUnused()) << "the IFE session is still open";
		PostprocHandle ifeSession = enginestub::Sessions().front().handle;
		ife.Destroy();
		EXPECT_EQ(CallsOn(enginestub::CallKind::Destroy, ifeSession), 1u);
		EXPECT_EQ(Adapter().OpenSessions(), openBefore);
	}

	ResourcePool* mPool = nullptr;
	IPEReprocInfo mIpeInfo;
	MLAWBInfo mMlawbInfo;
};

// The platform opens a session itself and hands it to a kind; the kind's
// next request ends it (ML AWB uses and ends it; IPE reprocess ends it for
// its own new session). It was never the library's: the count does not
// move for it.
TEST_F(SessionCountTest, PlatformSessionEndedByAKindIsNotCountedAsOurs)
{
	struct Case {
		const char* kind;
		int32_t sessionType;
		int64_t sessionsOpenedByTheRequest; // still open after it
	};
	const Case cases[] = {
		{ "ML AWB", kSessionMlAwb, 0 },
		{ "IPE reprocess", kSessionIpeReprocess, 1 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.kind);
		enginestub::Reset();
		int64_t open = Adapter().OpenSessions();
		std::shared_ptr<IFEClient> ife = IfeWithRequestInFlight();
		ASSERT_EQ(Adapter().OpenSessions(), open + 1);

		PostprocHandle platform = DirectSession(c.sessionType);
		ASSERT_NE(platform, nullptr);
		if (c.sessionType == kSessionMlAwb) {
			std::shared_ptr<MLAWBClient> mlawb = mPool->CreateMLAWBClient();
			mlawb->SetPostprocHandle(platform);
			ASSERT_EQ(mlawb->Process(&mMlawbInfo), 0);
		} else {
			std::shared_ptr<IPEReprocClient> ipe = mPool->CreateIPEReprocClient();
			mIpeInfo.dstWidth = 8; // not the configuration the kind had before
			ipe->SetPostprocHandle(platform);
			ASSERT_EQ(ipe->Process(&mIpeInfo), 0);
		}
		// The platform's session was ended once, as the kind's Part says.
		EXPECT_EQ(CallsOn(enginestub::CallKind::Destroy, platform), 1u);
		EXPECT_EQ(Adapter().OpenSessions(), open + 1 + c.sessionsOpenedByTheRequest);

		if (c.sessionsOpenedByTheRequest != 0) {
			PostprocHandle ipeSession = adaptstub::HeldHandles().back().second;
			mPool->ReleaseClientHandle("IPEClient", ipeSession);
		}
		enginestub::RunPendingCompletions();
		ExpectIfeDestroyReachesTheEngine(*ife, open);
	}
}

// The platform gives the IPE reprocess session back under another kind's
// name: it is ended once, the IPE kind forgets it (its next request opens a
// new session instead of using the ended one) and a second release of it,
// under the kind's own name, reaches nothing.
TEST_F(SessionCountTest, IpeSessionHandedBackUnderAnotherNameIsEndedOnceAndForgotten)
{
	int64_t open = Adapter().OpenSessions();
	std::shared_ptr<IFEClient> ife = IfeWithRequestInFlight();
	std::shared_ptr<IPEReprocClient> ipe = mPool->CreateIPEReprocClient();
	ASSERT_EQ(ipe->Process(&mIpeInfo), 0);
	PostprocHandle first = adaptstub::HeldHandles().back().second;
	int firstId = SessionAt(first);
	ASSERT_EQ(Adapter().OpenSessions(), open + 2);

	mPool->ReleaseClientHandle("IPEReprocMultipleInstance", first);
	EXPECT_EQ(CallsOnSession(enginestub::CallKind::Destroy, firstId), 1u);
	EXPECT_EQ(Adapter().OpenSessions(), open + 1);
	mPool->ReleaseClientHandle("IPEClient", first);
	EXPECT_EQ(CallsOn(enginestub::CallKind::ReleaseResources, first), 1u);
	EXPECT_EQ(CallsOn(enginestub::CallKind::Destroy, first), 1u);

	// Same configuration: a new session, not the ended one (the engine
	// may give it the first one's address).
	size_t mark = enginestub::Calls().size();
	ASSERT_EQ(ipe->Process(&mIpeInfo), 0);
	EXPECT_EQ(CallWords(mark), (std::vector<std::string>{ "Query", "Create(3)#3", "Process#3" }));
	EXPECT_EQ(CallsOnSession(enginestub::CallKind::Process, firstId), 1u);
	EXPECT_EQ(Adapter().OpenSessions(), open + 2);

	// A new configuration ends the kind's current session, never the first.
	mIpeInfo.dstWidth = 8;
	ASSERT_EQ(ipe->Process(&mIpeInfo), 0);
	EXPECT_EQ(CallsOnSession(enginestub::CallKind::Destroy, firstId), 1u);
	mPool->ReleaseClientHandle("IPEClient", adaptstub::HeldHandles().back().second);
	EXPECT_EQ(Adapter().OpenSessions(), open + 1);

	enginestub::RunPendingCompletions();
	ExpectIfeDestroyReachesTheEngine(*ife, open);
}

// An ML AWB handle the platform also handed to the IPE kind and that the
// ML AWB request ended: the IPE kind finds out before its next request and
// neither uses nor ends it.
TEST_F(SessionCountTest, HandleEndedByAnotherKindIsNoSessionForTheKindStoringIt)
{
	PostprocHandle platform = DirectSession(kSessionIpeReprocess);
	std::shared_ptr<IPEReprocClient> ipe = mPool->CreateIPEReprocClient();
	std::shared_ptr<MLAWBClient> mlawb = mPool->CreateMLAWBClient();
	int platformId = SessionAt(platform);
	ipe->SetPostprocHandle(platform);
	mlawb->SetPostprocHandle(platform);
	ASSERT_EQ(mlawb->Process(&mMlawbInfo), 0);
	ASSERT_EQ(CallsOn(enginestub::CallKind::Destroy, platform), 1u);

	ASSERT_EQ(ipe->Process(&mIpeInfo), 0);
	mIpeInfo.dstWidth = 8;
	ASSERT_EQ(ipe->Process(&mIpeInfo), 0);
	// Used once (by ML AWB) and ended once.
	EXPECT_EQ(CallsOnSession(enginestub::CallKind::Process, platformId), 1u);
	EXPECT_EQ(CallsOnSession(enginestub::CallKind::ReleaseResources, platformId), 1u);
	EXPECT_EQ(CallsOnSession(enginestub::CallKind::Destroy, platformId), 1u);
	mPool->ReleaseClientHandle("IPEClient", adaptstub::HeldHandles().back().second);
}

} // namespace
