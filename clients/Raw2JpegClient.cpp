#include "Raw2JpegClient.h"

#include "AsyncRequestCore.h"
#include "RequestBuilder.h"
#include "ResourcepoolUtils.h"
#include "ZeroFill.h"

using namespace raw2jpeg;

namespace {

using Core = rp::AsyncRequestCore<Raw2JpegClient>;

bool IsValid(const Raw2JpegInfo& info)
{
	return info.srcWidth >= 1 && info.srcHeight >= 1 && info.srcSize >= 1 && info.dstAddr &&
	       info.srcAddr && info.dstStride >= 1;
}

PostprocSessionParams SessionFor(const Raw2JpegInfo& info)
{
	return rp::SessionBetween(kSessionRawToJpeg, nullptr, RawInputFormat(info.srcFormat),
				  info.srcWidth, info.srcHeight, kFormatJpeg33, info.dstWidth,
				  info.dstHeight);
}

} // namespace

Raw2JpegClient::Raw2JpegClient()
	: mDumpEnable(0), mInitArg(0), mPostprocHandle(nullptr), mDestroyed(false)
{
}

Raw2JpegClient::~Raw2JpegClient() = default;

int Raw2JpegClient::Init(int value, const std::string& name)
{
	mName = name;
	mInitArg = value;
	mDumpEnable = ResourcepoolUtils::ReadNumericDumpSwitch();
	mDestroyed = false;
	LogDestroyedFlag(false, &mDestroyed);
	return 0;
}

int Raw2JpegClient::Process(std::shared_ptr<Raw2JpegInfo> info)
{
	std::lock_guard<std::mutex> lock(mProcessMutex);
	if (!info) {
		LogNullRequest();
		return 2;
	}
	LogRequest(*info);
	if (!IsValid(*info)) {
		LogInvalidRequest();
		return 2;
	}
	// Only requests with a completion function are kept in flight.
	if (info->callback && Core::IsInFlight(*this, info->frameNum)) {
		LogFrameNumInFlight(info->frameNum);
		return 2;
	}
	if (!Core::EnsureSession(*this, [&info] { return SessionFor(*info); }))
		return 2;
	ProcessPostproc(info);
	return 0;
}

// The submission holds a reference of its own to the request while the
// engine works on it.
void Raw2JpegClient::ProcessPostproc(std::shared_ptr<Raw2JpegInfo> info) // NOLINT(performance-unnecessary-value-param)
{
	std::shared_ptr<PostprocProcessParams> record = rp::NewRequestRecord();

	record->inputBuffers.push_back(rp::LookedUpInput(RawInputFormat(info->srcFormat),
							  info->srcWidth, info->srcHeight,
							  info->srcAddr, kInputLookupName));
	record->outputBuffers.push_back(
		rp::LookedUpOutput(kFormatJpeg33, info->dstWidth, info->dstHeight, info->dstAddr));

	// Read by the engine during the process call only.
	Raw2JpegPrivate block;
	ZeroFill(block);
	block.extendedMaxZoom = info->extendedMaxZoom ? 1 : 0;
	block.givenRawBppType = GivenRawBppType(info->srcFormat);

	record->frameNum = info->frameNum;
	record->jpegParam = 0;
	record->requestValid = 1;
	rp::CopyPassThrough(*record, info->passThroughFlag, info->passThroughBlock,
			    info->passThroughMode);
	record->privateData = &block;
	record->pCameraMetadata = info->pCameraMetadata;
	record->jpegWidth = info->jpegWidth;
	record->jpegHeight = info->jpegHeight;
	LogSubmission(this, *info);

	std::optional<int> inFlightKey;
	if (info->callback) {
		inFlightKey = info->frameNum;
		record->cb = Raw2JpegCallback(info, this);
	}
	Core::Submit(*this, record, inFlightKey);
}

int Raw2JpegClient::Destroy()
{
	LogDestroyEnter();
	{
		std::lock_guard<std::mutex> lock(mDestroyMutex);
		mDestroyed = true;
	}
	LogDestroyed(&mDestroyed);
	mDumpEnable = 0;
	Core::EndSession(*this);
	rp::InFlightMap dropped = Core::TakeAll(*this);
	LogDroppedRecords(dropped.size());
	return 0;
}

void Raw2JpegClient::SetPostprocHandle(PostprocHandle)
{
	// This kind keeps its session per object; a released handle is not its.
}

void Raw2JpegCallback::operator()(int frameIndex) const
{
	// Releasing the record below can destroy this function object; from
	// here on only these copies are used.
	Raw2JpegClient* client = mClient;
	std::shared_ptr<Raw2JpegInfo> info = mInfo;

	bool destroyed = client->mDestroyed;
	LogDestroyedFlag(destroyed, &client->mDestroyed);
	if (destroyed) {
		LogCompletionDropped();
		return;
	}
	LogCompletion(*info, frameIndex, client);
	// The engine reports the caller's own number.
	Core::Release(*client, frameIndex);
	rp::CallIfSet(info->callback, frameIndex);
}
