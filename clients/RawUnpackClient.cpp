#include "RawUnpackClient.h"

#include "AsyncRequestCore.h"
#include "RequestBuilder.h"
#include "ZeroFill.h"

using namespace rawunpack;

namespace {

using Core = rp::AsyncRequestCore<RawUnpackClient>;

constexpr uint32_t kFrameNumRange = 65535; // engine numbers run 0 to 65534

// The RAW unpack output: 16-bit samples are the engine's 22, anything else 32.
constexpr int32_t UnpackOutputFormat(int32_t dstFormat)
{
	return dstFormat == rp::kUnpackFormatPlain16 ? kFormatUnpacked22 : kFormatRaw32;
}

PostprocSessionParams SessionFor(const RawUnpackInfo& info)
{
	int32_t type = info.callback ? kSessionRawUnpackWithCompletion : kSessionRawUnpack;
	return rp::SessionBetween(type, nullptr, RawInputFormat(info.srcFormat), info.srcWidth,
				  info.srcHeight, UnpackOutputFormat(info.dstFormat), info.dstStride,
				  info.srcHeight);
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
	Core::InitRaw(*this, value, name, kLog);
	return 0;
}

// The request by value is the virtual slot callers compile against.
int RawUnpackClient::Process(std::shared_ptr<RawUnpackInfo> info) // NOLINT(performance-unnecessary-value-param)
{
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
// engine works on it.
void RawUnpackClient::ProcessPostproc(std::shared_ptr<RawUnpackInfo> info) // NOLINT(performance-unnecessary-value-param)
{
	std::shared_ptr<PostprocProcessParams> record = rp::NewRequestRecord();

	uint32_t engineFrameNum = TakeFrameNum();
	{
		std::lock_guard<std::mutex> lock(mMapMutex);
		mFrameIndexMap[static_cast<int>(engineFrameNum)] = info->frameNum;
	}
	record->frameNum = static_cast<int32_t>(engineFrameNum);
	LogEngineFrameNum(engineFrameNum);

	int32_t inputFormat = RawInputFormat(info->srcFormat);
	record->inputBuffers.push_back(rp::LookedUpInput(inputFormat, info->srcWidth, info->srcHeight,
							  info->srcAddr, kInputLookupName));
	record->outputBuffers.push_back(rp::LookedUpOutput(UnpackOutputFormat(info->dstFormat),
							   info->srcWidth, info->srcHeight,
							   info->dstAddr));

	// Read by the engine during the process call only.
	RawUnpackPrivate block;
	ZeroFill(block);
	block.givenRawBppType = GivenRawBppType(info->srcFormat);
	block.dstBitType = info->dstBitType;
	block.extendedMaxZoom = info->extendedMaxZoom ? 1 : 0;

	record->requestValid = 1;
	rp::CopyPassThrough(*record, info->passThroughFlag, info->passThroughBlock,
			    info->passThroughMode);
	record->privateData = &block;
	record->pCameraMetadata = info->pCameraMetadata;
	LogThis(this);

	std::optional<int> inFlightKey;
	if (info->callback) {
		inFlightKey = info->frameNum;
		record->cb = RawUnpackCallback(info, this);
	}
	Core::Submit(*this, record, inFlightKey);
}

int RawUnpackClient::Destroy()
{
	Core::DestroyRaw(*this, kLog);
	return 0;
}

void RawUnpackClient::SetPostprocHandle(PostprocHandle)
{
	// This kind keeps its session per object; a released handle is not its.
}

void RawUnpackCallback::operator()(int frameIndex) const
{
	// Releasing the record below can destroy this function object; from
	// here on only these copies are used.
	RawUnpackClient* client = mClient;
	std::shared_ptr<RawUnpackInfo> info = mInfo;

	if (Core::DroppedAfterDestroy(*client, kLog))
		return;
	LogCompletion(*info);
	int callerFrameNum;
	{
		std::lock_guard<std::mutex> lock(client->mMapMutex);
		callerFrameNum = client->mFrameIndexMap[frameIndex];
	}
	LogFrameIndex(frameIndex, callerFrameNum);
	LogThis(client);

	Core::Release(*client, info->frameNum);

	{
		std::lock_guard<std::mutex> lock(client->mMapMutex);
		callerFrameNum = client->mFrameIndexMap[frameIndex];
	}
	rp::CallIfSet(info->callback, callerFrameNum, info->bufferIndex);
}
