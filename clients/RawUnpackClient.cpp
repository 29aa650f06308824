#include "RawUnpackClient.h"

#include <limits>
#include <map>
#include <new>

#include "Assert.h"
#include "AsyncRequestCore.h"
#include "MapNode.h"
#include "RequestBuilder.h"
#include "trace/TraceSpan.h"
#include "ZeroFill.h"

using namespace rawunpack;

namespace {

using Core = rp::AsyncRequestCore<RawUnpackClient>;

constexpr uint32_t kFrameNumRange = 65535; // engine numbers run 0 to 65534

using FrameIndexMap = std::map<int, int>;

// The spare node for a new engine number is kept in the map itself, under
// a key that the client never issues, mapped to 0: to a completion that
// reports that key it looks exactly like any number never issued (which is
// entered with 0). Once every engine number has an entry, requests find
// their number there and the spare stays: no allocation per request.
constexpr int kSpareKey = std::numeric_limits<int>::min();

bool HasSpare(const FrameIndexMap& frameIndexMap)
{
	auto spare = frameIndexMap.find(kSpareKey);
	return spare != frameIndexMap.end() && spare->second == 0;
}

// Enters or overwrites the caller's number under the engine's. Where the
// number is new, the node is `made` (made before the engine number was
// taken) or else the kept spare, so that storing allocates nothing and
// cannot fail; a made node that is not needed becomes the kept spare.
void StoreFrameIndex(FrameIndexMap& frameIndexMap, int engineFrameNum, int callerFrameNum,
		     FrameIndexMap::node_type made)
{
	auto found = frameIndexMap.find(engineFrameNum);
	if (found != frameIndexMap.end()) {
		found->second = callerFrameNum;
		if (made)
			frameIndexMap.insert(std::move(made));
		return;
	}
	FrameIndexMap::node_type node = made ? std::move(made) : frameIndexMap.extract(kSpareKey);
	// The caller made a node or saw the spare kept, under mProcessMutex.
	RP_ASSERT(node);
	node.key() = engineFrameNum;
	node.mapped() = callerFrameNum;
	frameIndexMap.insert(std::move(node));
}

// The RAW unpack output: 16-bit samples are the engine's 22, anything else 32.
constexpr int32_t UnpackOutputFormat(int32_t dstFormat)
{
	return dstFormat == rp::kUnpackFormatPlain16 ? kFormatUnpacked22 : kFormatRaw32;
}

PostprocSessionParams SessionFor(const RawUnpackInfo& info)
{
	int32_t type = info.callback ? kSessionRawUnpackWithCompletion : kSessionRawUnpack;
	return rp::SessionBetween(type, nullptr, RawInputFormat(info.srcFormat), info.srcWidth,
				  info.srcHeight, UnpackOutputFormat(info.dstFormat),
				  info.dstStride, info.srcHeight);
}

} // namespace

std::atomic<uint32_t> RawUnpackClient::sNextFrameNum{ 0 };

RawUnpackClient::RawUnpackClient()
	: mDumpEnable(0), mInitArg(0), mPostprocHandle(nullptr), mDestroyed(false)
{
}

RawUnpackClient::~RawUnpackClient() = default;

int RawUnpackClient::Init(int value, const std::string& name)
{
	rp::TraceSpan span("RawUnpackClient::Init");
	return Core::InitRaw(*this, value, name, kLog);
}

// The request by value is the virtual slot callers compile against.
int RawUnpackClient::Process(std::shared_ptr<RawUnpackInfo> info) // NOLINT(performance-unnecessary-value-param)
{
	rp::TraceSpan span("RawUnpackClient::Process");
	return Core::ProcessRaw(*this, info, kLog, SessionFor);
}

uint32_t RawUnpackClient::TakeFrameNum()
{
	uint32_t n = sNextFrameNum.load(std::memory_order_relaxed);
	while (!sNextFrameNum.compare_exchange_weak(n, (n + 1) % kFrameNumRange,
						    std::memory_order_relaxed)) {
	}
	return n;
}

// The submission holds a reference of its own to the request while the
// engine works on it. Everything it allocates is made before the engine
// number is taken or the client changes (a refusal throws from there).
rp::ReadyRequest<RawUnpackPrivate> RawUnpackClient::ProcessPostproc(
	std::shared_ptr<RawUnpackInfo> info) // NOLINT(performance-unnecessary-value-param)
{
	rp::ReadyRequest<RawUnpackPrivate> ready;
	ready.record = rp::NewRequestRecord(1);
	std::shared_ptr<PostprocProcessParams>& record = ready.record;
	if (info->callback) {
		record->cb = RawUnpackCallback(info, this);
		ready.inFlightEntry = rp::NewInFlightEntry(info->frameNum, record);
	}
	// Only Process takes the spare, and Process calls are serialised.
	bool haveSpare;
	{
		std::lock_guard<std::mutex> lock(mMapMutex);
		haveSpare = HasSpare(mFrameIndexMap);
	}
	FrameIndexMap::node_type made;
	if (!haveSpare)
		made = rp::NewMapNode<FrameIndexMap>(kSpareKey, 0);

	uint32_t engineFrameNum = TakeFrameNum();
	{
		std::lock_guard<std::mutex> lock(mMapMutex);
		StoreFrameIndex(mFrameIndexMap, static_cast<int>(engineFrameNum), info->frameNum,
				std::move(made));
	}
	record->frameNum = static_cast<int32_t>(engineFrameNum);
	LogEngineFrameNum(engineFrameNum);

	int32_t inputFormat = RawInputFormat(info->srcFormat);
	record->inputBuffers.push_back(rp::LookedUpInput(inputFormat, info->srcWidth, info->srcHeight,
							 info->srcAddr, kInputLookupName));
	record->outputBuffers.push_back(rp::LookedUpOutput(
		UnpackOutputFormat(info->dstFormat), info->srcWidth, info->srcHeight, info->dstAddr));

	// Read by the engine during the process call only.
	RawUnpackPrivate& block = ready.block;
	ZeroFill(block);
	block.givenRawBppType = GivenRawBppType(info->srcFormat);
	block.dstBitType = info->dstBitType;
	block.extendedMaxZoom = info->extendedMaxZoom ? 1 : 0;

	record->requestValid = 1;
	rp::CopyPassThrough(*record, info->passThroughFlag, info->passThroughBlock,
			    info->passThroughMode);
	record->pCameraMetadata = info->pCameraMetadata;
	LogThis(this);
	return ready;
}

int RawUnpackClient::Destroy()
{
	rp::TraceSpan span("RawUnpackClient::Destroy");
	Core::DestroyRaw(*this, kLog);
	return rp::kStatusOk;
}

void RawUnpackClient::SetPostprocHandle(PostprocHandle)
{
	// This kind keeps its session per object; a released handle is not its.
}

int RawUnpackCallback::KeptUnder(RawUnpackClient& client, const RawUnpackInfo* info, int engineFrameNum)
{
	// The record of this request: the one sent with this engine number for
	// this caller's request. The engine may run a copy of the record's cb,
	// so the record is told by what its cb holds, not by its address.
	std::lock_guard<std::mutex> lock(client.mMapMutex);
	for (const auto& entry : client.mPostprocSessionParamsMap) {
		const PostprocProcessParams* record = entry.second.get();
		if (!record || record->frameNum != engineFrameNum)
			continue;
		const RawUnpackCallback* cb = record->cb.target<RawUnpackCallback>();
		if (cb && cb->mInfo.get() == info)
			return entry.first;
	}
	// A number the client never sent: the caller's record as it is now.
	return info->frameNum;
}

void RawUnpackCallback::operator()(int frameIndex) const
{
	rp::TraceSpan completionSpan("RawUnpackCallback");
	// Counted as an engine call until it returns (see CompletionScope).
	// cppcheck-suppress unreadVariable ; held for its scope only
	PostprocAdapter::CompletionScope inCompletion(PostprocAdapter::GetInstance());
	// Releasing the record below can destroy this function object; from
	// here on only these copies are used.
	RawUnpackClient* client = mClient;
	std::shared_ptr<RawUnpackInfo> info = mInfo;

	if (Core::DroppedAfterDestroy(*client, kLog))
		return;
	LogCompletion(*info);
	// A number the client never issued is entered with 0. When memory for
	// that entry is refused, the caller still hears of its request, with 0.
	// A refusal in either lookup is logged once, also when the second
	// lookup then enters the number: the line reports the refusal.
	bool refused = false;
	auto callerFrameNumOf = [client, frameIndex, &refused]() NO_THREAD_SAFETY_ANALYSIS {
		std::lock_guard<std::mutex> lock(client->mMapMutex);
		auto found = client->mFrameIndexMap.find(frameIndex);
		if (found != client->mFrameIndexMap.end())
			return found->second;
		try {
			client->mFrameIndexMap.emplace(frameIndex, 0);
		} catch (const std::bad_alloc&) {
			refused = true;
		}
		return 0;
	};
	int callerFrameNum = callerFrameNumOf();
	LogFrameIndex(frameIndex, callerFrameNum);
	LogThis(client);

	int submittedAs = KeptUnder(*client, info.get(), frameIndex);
	const rp::RequestTrace::Cookie traced = Core::Release(*client, submittedAs);

	callerFrameNum = callerFrameNumOf();
	if (refused)
		LogOutOfMemory("RawUnpackCallback");
	// Nothing of the client is used from here on: the caller may end it
	// and let it go inside its completion.
	rp::RequestTrace::Completion finished(rp::RequestTraceFor(client), traced);
	rp::CallCompletion(kTag, "RawUnpackCallback", info->callback, callerFrameNum,
			   info->bufferIndex);
}
