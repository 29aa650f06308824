// Requests on two objects of a kind and releases from the platform side,
// all at once: the kind's lock keeps every engine call on a live session
// and leaves no session behind. Meant for the ThreadSanitizer build too.
#include "SyncTestSupport.h"

#include <atomic>
#include <thread>

#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/MLAWBClient.h"
#include "resourcepool/ResourcePool.h"

using namespace synctest;

namespace {

constexpr int kRequestsPerThread = 300;
constexpr int kReleases = 300;

class SyncConcurrencyTest : public SyncClientTest
{
protected:
	void SetUp() override
	{
		SyncClientTest::SetUp();
		rptest::SilenceLog();
	}
};

TEST_F(SyncConcurrencyTest, IPEReprocRequestsAndReleasesNeverMeetOnASession)
{
	ResourcePool* pool = GetResourcePool();
	auto makeRequest = [&](int32_t width) {
		IPEReprocInfo info;
		std::memset(&info, 0, sizeof(info));
		info.srcAddr = mSrc;
		info.dstAddr = mDst;
		info.pCameraMetadata = mMeta;
		info.srcWidth = width;
		info.srcHeight = info.srcStride = 16;
		info.dstWidth = info.dstHeight = info.dstStride = 16;
		return info;
	};
	// Different keys: every request of one thread replaces the other's
	// session, so the platform mostly holds handles already ended.
	IPEReprocInfo keyA = makeRequest(16);
	IPEReprocInfo keyB = makeRequest(32);
	auto clientA = pool->CreateIPEReprocClient();
	auto clientB = pool->CreateIPEReprocClient();

	std::atomic<int> failures{ 0 };
	auto hammer = [&](IPEReprocClient* client, const IPEReprocInfo* info) {
		for (int i = 0; i < kRequestsPerThread; i++)
			if (client->Process(info) != 0)
				failures++;
	};
	std::thread a(hammer, clientA.get(), &keyA);
	std::thread b(hammer, clientB.get(), &keyB);
	std::thread release([&] {
		for (int i = 0; i < kReleases; i++) {
			auto held = adaptstub::HeldHandles();
			if (!held.empty())
				pool->ReleaseClientHandle("IPEClient", held.back().second);
			else
				std::this_thread::yield();
		}
	});
	a.join();
	b.join();
	release.join();

	EXPECT_EQ(failures.load(), 0);
	EXPECT_EQ(enginestub::Violations(), std::vector<std::string>{});

	// The newest held session is the open one (if any): releasing it
	// leaves every session of the run ended exactly once.
	pool->ReleaseClientHandle("IPEClient", adaptstub::HeldHandles().back().second);
	auto sessions = enginestub::Sessions();
	EXPECT_EQ(sessions.size(), adaptstub::HeldHandles().size());
	for (const enginestub::Session& s : sessions) {
		EXPECT_TRUE(s.released) << s.id;
		EXPECT_TRUE(s.destroyed) << s.id;
	}
	EXPECT_EQ(enginestub::ProcessCalls().size(), 2u * kRequestsPerThread);
	EXPECT_EQ(enginestub::Violations(), std::vector<std::string>{});
}

TEST_F(SyncConcurrencyTest, MLAWBRequestsAndReleasesShareTheKindHandleSafely)
{
	ResourcePool* pool = GetResourcePool();
	MLAWBInfo info;
	std::memset(&info, 0, sizeof(info));
	info.srcAddr = mSrc;
	info.dstAddr = mDst;
	info.pCameraMetadata = mMeta;
	info.srcWidth = info.srcHeight = info.srcStride = 16;
	info.dstWidth = info.dstHeight = info.dstStride = 16;
	auto clientA = pool->CreateMLAWBClient();
	auto clientB = pool->CreateMLAWBClient();

	std::atomic<int> failures{ 0 };
	auto hammer = [&](MLAWBClient* client) {
		for (int i = 0; i < kRequestsPerThread; i++)
			if (client->Process(&info) != 0)
				failures++;
	};
	std::thread a(hammer, clientA.get());
	std::thread b(hammer, clientB.get());
	std::thread release([&] {
		for (int i = 0; i < kReleases; i++)
			pool->ReleaseClientHandle("MLAWBClient", DirectSession(9));
	});
	a.join();
	b.join();
	release.join();

	EXPECT_EQ(failures.load(), 0);
	EXPECT_EQ(enginestub::Violations(), std::vector<std::string>{});
	// Each request had a session of its own, and every session ended.
	auto sessions = enginestub::Sessions();
	EXPECT_EQ(sessions.size(), 2u * kRequestsPerThread + kReleases);
	for (const enginestub::Session& s : sessions)
		EXPECT_TRUE(s.destroyed) << s.id;
	for (const enginestub::ProcessCall& request : enginestub::ProcessCalls())
		EXPECT_NE(request.sessionId, 0);
}

// The platform hands one session to both kinds; then an IPE reprocess
// request (whose new configuration ends the stored session) and an ML AWB
// request (which uses and ends it) run at once, round after round: an end
// from one kind follows the other kind's running engine call, never
// precedes it, and no session is ended twice. The engine gives distinct
// addresses here, so that a call on an ended session shows.
TEST_F(SyncConcurrencyTest, TwoKindsSharingAHandedInSessionNeverEndItUnderEachOther)
{
	enginestub::SetDistinctAddresses(true);
	ResourcePool* pool = GetResourcePool();
	auto ipe = pool->CreateIPEReprocClient();
	auto mlawb = pool->CreateMLAWBClient();
	IPEReprocInfo keyA = ImageRequest<IPEReprocInfo>(16, 16, 16, 16);
	IPEReprocInfo keyB = ImageRequest<IPEReprocInfo>(16, 16, 8, 8);
	MLAWBInfo awb = ImageRequest<MLAWBInfo>(16, 16, 16, 16);

	int failures = 0;
	for (int round = 0; round < kRequestsPerThread; round++) {
		PostprocHandle shared = DirectSession(3);
		ipe->SetPostprocHandle(shared);
		mlawb->SetPostprocHandle(shared);
		int ipeStatus = 0;
		int awbStatus = 0;
		std::thread ipeThread([&] { ipeStatus = ipe->Process(round % 2 ? &keyA : &keyB); });
		std::thread awbThread([&] { awbStatus = mlawb->Process(&awb); });
		ipeThread.join();
		awbThread.join();
		failures += (ipeStatus != 0) + (awbStatus != 0);
	}
	ipe->SetPostprocHandle(nullptr);

	EXPECT_EQ(failures, 0);
	EXPECT_EQ(enginestub::Violations(), std::vector<std::string>{});
	for (const enginestub::ProcessCall& request : enginestub::ProcessCalls())
		EXPECT_NE(request.sessionId, 0);
	// Every shared session ended exactly once (no violation above says
	// twice); the kind's own last session goes back to the platform.
	pool->ReleaseClientHandle("IPEClient", adaptstub::HeldHandles().back().second);
}

} // namespace
