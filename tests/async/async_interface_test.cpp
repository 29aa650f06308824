// The asynchronous clients as a caller compiled against the public headers
// sees them: the pool's factory slots, the bare IPE streaming client and
// the virtual slot order.
#include <gtest/gtest.h>

#include <cstring>

#include "AsyncDrivers.h"
#include "VirtualSlot.h"
#include "enginestub/EngineStub.h"

namespace {

using rptest::SlotOf;

// A caller already built against the headers calls by table position, so adding, removing or
// moving a virtual method would make it reach the wrong function. The order differs by class: IFE
// has process first and Init last.
TEST(AsyncInterfaceTest, VirtualSlotsKeepTheirOrder)
{
	EXPECT_EQ(SlotOf(&RawUnpackClient::Init), 2);
	EXPECT_EQ(SlotOf(&RawUnpackClient::Process), 3);
	EXPECT_EQ(SlotOf(&RawUnpackClient::Destroy), 4);
	EXPECT_EQ(SlotOf(&RawUnpackClient::SetPostprocHandle), 5);
	EXPECT_EQ(SlotOf(&Raw2JpegClient::Init), 2);
	EXPECT_EQ(SlotOf(&Raw2JpegClient::Process), 3);
	EXPECT_EQ(SlotOf(&Raw2JpegClient::Destroy), 4);
	EXPECT_EQ(SlotOf(&Raw2JpegClient::SetPostprocHandle), 5);
	EXPECT_EQ(SlotOf(&IFEClient::process), 2);
	EXPECT_EQ(SlotOf(&IFEClient::Destroy), 3);
	EXPECT_EQ(SlotOf(&IFEClient::Init), 4);
	EXPECT_EQ(SlotOf(&IPEStreamingClient::Init), 2);
	EXPECT_EQ(SlotOf(&IPEStreamingClient::Process), 3);
	EXPECT_EQ(SlotOf(&IPEStreamingClient::Stop), 4);
}

TEST(AsyncInterfaceTest, PoolSlotsHandOutNewClients)
{
	ResourcePool* pool = GetResourcePool();
	auto unpackA = pool->CreateRawUnpackClient();
	auto unpackB = pool->CreateRawUnpackClient();
	ASSERT_NE(unpackA, nullptr);
	EXPECT_NE(unpackA, unpackB);
	// A count of 1 shows that the pool keeps no reference of its own, so the client is freed when
	// its caller lets go.
	EXPECT_EQ(unpackA.use_count(), 1);
	auto jpeg = pool->CreateRaw2JpegClient();
	auto ife = pool->CreateIFEClient();
	auto streaming = pool->CreateIPEStreamingClient();
	EXPECT_NE(jpeg, nullptr);
	EXPECT_NE(ife, nullptr);
	EXPECT_NE(streaming, nullptr);
	// The first streaming client is still held here, so the new one cannot reuse its address and
	// compare equal by chance.
	EXPECT_NE(pool->CreateIPEStreamingClient(), streaming);
	// Setting a handle on the RAW kinds changes nothing.
	unpackA->SetPostprocHandle(reinterpret_cast<PostprocHandle>(0x10));
	jpeg->SetPostprocHandle(nullptr);
	EXPECT_TRUE(enginestub::Calls().empty());
}

TEST(AsyncInterfaceTest, BareStreamingClientWorksAndIsDeletedByTheCaller)
{
	enginestub::Reset();
	IPEStreamingClient* client = GetIPEStreamingClientInstance();
	ASSERT_NE(client, nullptr);
	// The shared_ptr takes over the bare pointer and deletes it, so the test must not.
	asynctest::IPEStreamingDriver driver{ std::shared_ptr<IPEStreamingClient>(client) };
	int reported = -1;
	EXPECT_EQ(driver.Submit(
			  77, 0, [&](int frame, int) { reported = frame; }, nullptr),
		  0);
	// Read without any wait: the completion has to run before Submit returns.
	EXPECT_EQ(reported, 77);
	driver.End();
	EXPECT_TRUE(enginestub::Violations().empty());
}

} // namespace
