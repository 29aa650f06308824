// What a caller compiled against the installed headers sees: every slot of
// the pool and of every client, in the order callers are compiled against,
// and the record sizes they allocate. This overlaps the headers' layout
// asserts on purpose: it is the caller's side of the same contract.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "VirtualSlot.h"
#include "resourcepool/IFEClient.h"
#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/IPEReprocMultipleInstanceClient.h"
#include "resourcepool/IPEStreamingClient.h"
#include "resourcepool/JpegClient.h"
#include "resourcepool/MLAWBClient.h"
#include "resourcepool/Raw2JpegClient.h"
#include "resourcepool/Raw2yuvClientController.h"
#include "resourcepool/RawUnpackClient.h"
#include "resourcepool/ResourcePool.h"
#include "resourcepool/TBMHolderClient.h"

#if __has_include("PostprocRecords.h") || __has_include("Log.h") || __has_include("FrameHolder.h")
#error "a caller has only the public headers"
#endif

namespace {

using rptest::SlotOf;

// Pins each interface's virtual function positions with SlotOf, then makes calls on live objects,
// so both the numbering and the dispatch behind it are checked. Most tests get their clients from
// the one pool returned by GetResourcePool and drive them in the order a caller must: Init, a
// request, then Stop, Destroy or Deinit. Requests are passed as null, so the answers show argument
// handling and no image work is needed. The last test bypasses the pool and owns clients made by
// free functions. Checks start at slot 2, which fits a virtual destructor taking slots 0 and 1 in
// the Itanium C++ ABI.
TEST(OldCallerTest, PoolSlots)
{
	using P = ResourcePool;
	EXPECT_EQ(SlotOf(&P::CreateRaw2yuvClient), 2);
	// Reserved entries keep later functions in place: dropping 3 and 4 would move CreateJpegClient
	// from slot 5 to slot 3, and an already compiled caller would then reach the wrong function.
	EXPECT_EQ(SlotOf(&P::ReservedFactory3), 3);
	EXPECT_EQ(SlotOf(&P::ReservedFactory4), 4);
	EXPECT_EQ(SlotOf(&P::CreateJpegClient), 5);
	EXPECT_EQ(SlotOf(&P::CreateRawUnpackClient), 6);
	EXPECT_EQ(SlotOf(&P::CreateIPEReprocClient), 7);
	EXPECT_EQ(SlotOf(&P::CreateMLAWBClient), 8);
	EXPECT_EQ(SlotOf(&P::CreateIPEReprocMultipleInstanceClient), 9);
	EXPECT_EQ(SlotOf(&P::CreateIFEClient), 10);
	EXPECT_EQ(SlotOf(&P::CreateIPEStreamingClient), 11);
	EXPECT_EQ(SlotOf(&P::ReservedFactory12), 12);
	// With 12 and 17 fixed, exactly four slots remain between them for the reserved functions 13
	// to 16, which are called further down.
	EXPECT_EQ(SlotOf(&P::ReservedFactory17), 17);
	EXPECT_EQ(SlotOf(&P::CreateTBMHolderClient), 18);
	EXPECT_EQ(SlotOf(&P::CreateRaw2JpegClient), 19);
	EXPECT_EQ(SlotOf(&P::ReleaseClientHandle), 20);

	ResourcePool* pool = GetResourcePool();
	// This has to be an ASSERT, because the lines after it dereference the pool.
	ASSERT_NE(pool, nullptr);
	EXPECT_TRUE(pool->CreateRaw2yuvClient());
	EXPECT_TRUE(pool->CreateJpegClient());
	EXPECT_TRUE(pool->CreateRawUnpackClient());
	EXPECT_TRUE(pool->CreateIPEReprocClient());
	EXPECT_TRUE(pool->CreateMLAWBClient());
	EXPECT_TRUE(pool->CreateIPEReprocMultipleInstanceClient());
	EXPECT_TRUE(pool->CreateIFEClient());
	EXPECT_TRUE(pool->CreateIPEStreamingClient());
	EXPECT_TRUE(pool->CreateTBMHolderClient());
	EXPECT_TRUE(pool->CreateRaw2JpegClient());
	// The braced list deduces one element type, so these functions must share a signature. Each
	// call goes through a member pointer and so through the virtual table, and must give an empty
	// result.
	for (auto reserved : { &P::ReservedFactory3, &P::ReservedFactory4, &P::ReservedFactory12,
			       &P::ReservedFactory13, &P::ReservedFactory14, &P::ReservedFactory15,
			       &P::ReservedFactory16, &P::ReservedFactory17 })
		EXPECT_FALSE((pool->*reserved)());
	// A null handle makes no engine call.
	pool->ReleaseClientHandle("IPEClient", nullptr);
}

TEST(OldCallerTest, SynchronousClients)
{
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
	using Y = Raw2yuvClientController;
	// Slot order is not call order here: Init sits in slot 4, behind process and Deinit, yet it is
	// called first below.
	EXPECT_EQ(SlotOf(&Y::process), 2);
	EXPECT_EQ(SlotOf(&Y::Deinit), 3);
	EXPECT_EQ(SlotOf(&Y::Init), 4);
	EXPECT_EQ(SlotOf(&Y::Reserved5), 5);
	EXPECT_EQ(SlotOf(&Y::Reserved15), 15);

	ResourcePool* pool = GetResourcePool();
	auto ipe = pool->CreateIPEReprocClient();
	EXPECT_EQ(ipe->Init(0, "caller"), 0);
	// A null request is answered with 2, and the Stop after it must still return 0, so a refused
	// request does not disturb shutdown.
	EXPECT_EQ(ipe->Process(nullptr), 2);
	EXPECT_EQ(ipe->Stop(), 0);
	auto multi = pool->CreateIPEReprocMultipleInstanceClient();
	EXPECT_EQ(multi->Init(0, "caller"), 0);
	EXPECT_EQ(multi->Process(nullptr), 2);
	EXPECT_EQ(multi->Stop(), 0);
	auto awb = pool->CreateMLAWBClient();
	EXPECT_EQ(awb->Init(0, "caller"), 0);
	EXPECT_EQ(awb->Process(nullptr), 2);
	EXPECT_EQ(awb->Stop(), 0);
	auto yuv = pool->CreateRaw2yuvClient();
	EXPECT_EQ(yuv->Init(), 0);
	// Unlike the pool's reserved factories, these return 0. They run between Init and process, so
	// they must also leave the controller able to answer what follows. The explicit dereference is
	// needed because standard smart pointers have no ->* operator.
	for (auto reserved : { &Y::Reserved5, &Y::Reserved6, &Y::Reserved7, &Y::Reserved8,
			       &Y::Reserved9, &Y::Reserved10, &Y::Reserved11, &Y::Reserved12,
			       &Y::Reserved13, &Y::Reserved14, &Y::Reserved15 })
		EXPECT_EQ(((*yuv).*reserved)(), 0);
	EXPECT_EQ(yuv->process(nullptr), 2);
	EXPECT_EQ(yuv->Deinit(), 0);

	EXPECT_EQ(sizeof(IPEReprocInfo), 144u);
	EXPECT_EQ(sizeof(MLAWBInfo), 96u);
	EXPECT_EQ(sizeof(Raw2yuvImage), 24u);
	// 716 divides by 4 but not by 8, so the record's alignment is at most 4. Adding a member with
	// 8-byte alignment would change the padding as well as the size.
	EXPECT_EQ(sizeof(Raw2yuvInfo), 716u);
}

TEST(OldCallerTest, AsynchronousClients)
{
	EXPECT_EQ(SlotOf(&RawUnpackClient::Init), 2);
	EXPECT_EQ(SlotOf(&RawUnpackClient::Process), 3);
	EXPECT_EQ(SlotOf(&RawUnpackClient::Destroy), 4);
	EXPECT_EQ(SlotOf(&RawUnpackClient::SetPostprocHandle), 5);
	EXPECT_EQ(SlotOf(&Raw2JpegClient::Init), 2);
	EXPECT_EQ(SlotOf(&Raw2JpegClient::Process), 3);
	EXPECT_EQ(SlotOf(&Raw2JpegClient::Destroy), 4);
	EXPECT_EQ(SlotOf(&Raw2JpegClient::SetPostprocHandle), 5);
	// IFEClient, like the yuv controller, has Init in slot 4 after process and its teardown, while
	// the other clients in this test have Init in slot 2.
	EXPECT_EQ(SlotOf(&IFEClient::process), 2);
	EXPECT_EQ(SlotOf(&IFEClient::Destroy), 3);
	EXPECT_EQ(SlotOf(&IFEClient::Init), 4);
	EXPECT_EQ(SlotOf(&IPEStreamingClient::Init), 2);
	EXPECT_EQ(SlotOf(&IPEStreamingClient::Process), 3);
	EXPECT_EQ(SlotOf(&IPEStreamingClient::Stop), 4);

	ResourcePool* pool = GetResourcePool();
	auto unpack = pool->CreateRawUnpackClient();
	EXPECT_EQ(unpack->Init(0, "caller"), 0);
	// The callback is a field of the request record, so a null request brings none with it and the
	// return value is the only way to report the refusal.
	EXPECT_EQ(unpack->Process(nullptr), 2);
	EXPECT_EQ(unpack->Destroy(), 0);
	auto raw2jpeg = pool->CreateRaw2JpegClient();
	EXPECT_EQ(raw2jpeg->Init(0, "caller"), 0);
	EXPECT_EQ(raw2jpeg->Process(nullptr), 2);
	EXPECT_EQ(raw2jpeg->Destroy(), 0);
	auto ife = pool->CreateIFEClient();
	EXPECT_EQ(ife->Init(), 0);
	EXPECT_EQ(ife->process(nullptr), 2);
	EXPECT_EQ(ife->Destroy(), 0);
	auto streaming = pool->CreateIPEStreamingClient();
	EXPECT_EQ(streaming->Init(0, "caller"), 0);
	EXPECT_EQ(streaming->Process(nullptr), 2);
	EXPECT_EQ(streaming->Stop(), 0);

	EXPECT_EQ(sizeof(IfeOutputInfo), 24u);
	EXPECT_EQ(sizeof(IPEStreamingImage), 32u);
	// These offsets are checked with every standard library, since they depend only on the fields
	// before the callback.
	EXPECT_EQ(offsetof(RawUnpackInfo, callback), 144u);
	EXPECT_EQ(offsetof(IfeProcInfo, callback), 144u);
	EXPECT_EQ(offsetof(IPEStreamingInfo, callback), 256u);
#if defined(_LIBCPP_VERSION)
	// The target's standard library: the records hold their documented sizes.
	EXPECT_EQ(sizeof(RawUnpackInfo), 192u);
	// From the callback to the end, this record takes 208 - 144 = 64 bytes, against 192 - 144 = 48
	// for RawUnpackInfo.
	EXPECT_EQ(sizeof(IfeProcInfo), 208u);
	EXPECT_EQ(sizeof(Raw2JpegInfo), 208u);
	EXPECT_EQ(sizeof(IPEStreamingInfo), 320u);
#endif
}

TEST(OldCallerTest, JpegClientAndFrameHolder)
{
	EXPECT_EQ(SlotOf(&JpegClient::Init), 2);
	EXPECT_EQ(SlotOf(&JpegClient::FlipMirror), 3);
	EXPECT_EQ(SlotOf(&JpegClient::JpegEncode), 4);
	EXPECT_EQ(SlotOf(&JpegClient::Stop), 5);
	EXPECT_EQ(SlotOf(&JpegClient::SetPostprocHandle), 6);
	auto jpeg = GetResourcePool()->CreateJpegClient();
	// Init returns 1 here where the other clients return 0, so callers cannot share one success
	// test across all clients.
	EXPECT_EQ(jpeg->Init(), 1);
	EXPECT_EQ(jpeg->FlipMirror(nullptr), 0);
	// A nonzero start value reveals any write: had it been 0, an encode that failed but cleared
	// the output would go unnoticed.
	uint64_t out = 7;
	EXPECT_EQ(jpeg->JpegEncode(nullptr, &out), -1);
	EXPECT_EQ(out, 7u);
	EXPECT_EQ(jpeg->Stop(), 0);

	using H = qv::TBMHolderClient;
	EXPECT_EQ(SlotOf(&H::Register), 2);
	EXPECT_EQ(SlotOf(&H::GetAFStatus), 18);
	auto holder = GetResourcePool()->CreateTBMHolderClient();
	// shared_from_this works only on an object already owned by a shared_ptr, so this also proves
	// how the pool hands the holder out.
	EXPECT_EQ(holder->shared_from_this(), holder);
	EXPECT_EQ(sizeof(GetTargetInfo), 152u);
	EXPECT_EQ(sizeof(FindTargetInfo), 184u);
	EXPECT_EQ(sizeof(CameraFrameInfo), 32u);
}

TEST(OldCallerTest, BareClientsAreDeletedThroughTheirDestructor)
{
	// unique_ptr deletes through the interface type, so the interface needs a virtual destructor
	// for the implementation to be destroyed correctly.
	std::unique_ptr<IPEReprocClient> ipe(GetIPEReprocClientInstance());
	std::unique_ptr<IPEReprocMultipleInstanceClient> multi(
		GetIPEReprocMultipleInstanceClientInstance());
	std::unique_ptr<MLAWBClient> awb(GetMLAWBClientInstance());
	std::unique_ptr<IPEStreamingClient> streaming(GetIPEStreamingClientInstance());
	ASSERT_TRUE(ipe && multi && awb && streaming);
	// No Init has run on these objects: a null request must still give 2, and stopping a client
	// that was never started must give 0.
	EXPECT_EQ(ipe->Process(nullptr), 2);
	EXPECT_EQ(streaming->Stop(), 0);
}

} // namespace
