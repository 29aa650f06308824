// A caller of the library that has only the installed header: it builds the
// client itself, on the stack and under shared ownership, derives from it,
// and fetches a held frame. The include path of this test holds the public
// headers and the stand-in's control header, nothing of the library's own.
#include "resourcepool/TBMHolderClient.h"

#include <gtest/gtest.h>

#include <memory>

#include "frameholderstub/FrameHolderStub.h"

#if __has_include("FrameHolder.h") || __has_include("Log.h")
#error "the library's private headers must not be reachable from here"
#endif

namespace {

using frameholderstub::Call;
using frameholderstub::CallKind;

char sBuffers[4];

TEST(PublicHeaderTest, ACallerConstructsAndUsesTheClient)
{
	frameholderstub::Reset();
	frameholderstub::SetFrames(2, { { &sBuffers[0], 70, 5 }, { &sBuffers[1], 71, 5 } });

	qv::TBMHolderClient client;
	EXPECT_EQ(client.Register(2), 0);
	EXPECT_EQ(client.GetZoZoviruFrame(2, 0, 2, 5, &sBuffers[3], 0), 0);
	void* tbmInfos[2] = {};
	unsigned int frameNumbers[2] = {};
	EXPECT_EQ(client.FindAndGetTarget(2, 5, 2, tbmInfos, frameNumbers, 0, nullptr), 0);
	EXPECT_EQ(tbmInfos[1], &sBuffers[1]);
	EXPECT_EQ(frameNumbers[1], 71u);
	EXPECT_EQ(client.Destroy(0), 0);

	std::vector<Call> frames = frameholderstub::Calls(CallKind::GetFrameEx1);
	ASSERT_EQ(frames.size(), 2u);
	EXPECT_EQ(frames[1].frameInfo.frameNumber, 71u);
	EXPECT_EQ(frameholderstub::ActiveRegistrations(), 0u);
}

TEST(PublicHeaderTest, SharedOwnershipAndDerivationWork)
{
	frameholderstub::Reset();
	struct Counting : qv::TBMHolderClient {
		int GetAFStatus() override { return qv::TBMHolderClient::GetAFStatus() + 100; }
	};
	std::shared_ptr<qv::TBMHolderClient> client = std::make_shared<Counting>();
	EXPECT_EQ(client->shared_from_this(), client);
	ASSERT_EQ(client->Register(2), 0);
	frameholderstub::SetAFStatus(3);
	EXPECT_EQ(client->GetAFStatus(), 103);
	EXPECT_NE(dynamic_cast<Counting*>(client.get()), nullptr);
	EXPECT_EQ(client->Destroy(0), 0);
}

} // namespace
