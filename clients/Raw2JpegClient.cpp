#include "Raw2JpegClient.h"

#include "AsyncRequestCore.h"
#include "RequestBuilder.h"
#include "trace/TraceSpan.h"
#include "ZeroFill.h"

using namespace raw2jpeg;

namespace {

using Core = rp::AsyncRequestCore<Raw2JpegClient>;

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
	rp::TraceSpan span("Raw2JpegClient::Init");
	return Core::InitRaw(*this, value, name, kLog);
}

// The request by value is the virtual slot callers compile against.
int Raw2JpegClient::Process(std::shared_ptr<Raw2JpegInfo> info) // NOLINT(performance-unnecessary-value-param)
{
	rp::TraceSpan span("Raw2JpegClient::Process");
	return Core::ProcessRaw(*this, info, kLog, SessionFor);
}

// The submission holds a reference of its own to the request while the
// engine works on it. Everything it allocates is made first (a refusal
// throws from there, before anything has changed).
rp::ReadyRequest<Raw2JpegPrivate> Raw2JpegClient::ProcessPostproc(
	std::shared_ptr<Raw2JpegInfo> info) // NOLINT(performance-unnecessary-value-param)
{
	rp::ReadyRequest<Raw2JpegPrivate> ready;
	ready.record = rp::NewRequestRecord(1);
	std::shared_ptr<PostprocProcessParams>& record = ready.record;
	if (info->callback) {
		record->cb = Raw2JpegCallback(info, this);
		ready.inFlightEntry = rp::NewInFlightEntry(info->frameNum, record);
	}

	record->inputBuffers.push_back(rp::LookedUpInput(RawInputFormat(info->srcFormat),
							 info->srcWidth, info->srcHeight,
							 info->srcAddr, kInputLookupName));
	record->outputBuffers.push_back(
		rp::LookedUpOutput(kFormatJpeg33, info->dstWidth, info->dstHeight, info->dstAddr));

	// Read by the engine during the process call only.
	Raw2JpegPrivate& block = ready.block;
	ZeroFill(block);
	block.extendedMaxZoom = info->extendedMaxZoom ? 1 : 0;
	block.givenRawBppType = GivenRawBppType(info->srcFormat);

	record->frameNum = info->frameNum;
	record->jpegParam = 0;
	record->requestValid = 1;
	rp::CopyPassThrough(*record, info->passThroughFlag, info->passThroughBlock,
			    info->passThroughMode);
	record->pCameraMetadata = info->pCameraMetadata;
	record->jpegWidth = info->jpegWidth;
	record->jpegHeight = info->jpegHeight;
	LogSubmission(this, *info);
	return ready;
}

int Raw2JpegClient::Destroy()
{
	rp::TraceSpan span("Raw2JpegClient::Destroy");
	Core::DestroyRaw(*this, kLog);
	return rp::kStatusOk;
}

void Raw2JpegClient::SetPostprocHandle(PostprocHandle)
{
	// This kind keeps its session per object; a released handle is not its.
}

void Raw2JpegCallback::operator()(int frameIndex) const
{
	rp::TraceSpan completionSpan("Raw2JpegCallback");
	// Counted as an engine call until it returns (see CompletionScope).
	// cppcheck-suppress unreadVariable ; held for its scope only
	PostprocAdapter::CompletionScope inCompletion(PostprocAdapter::GetInstance());
	// Releasing the record below can destroy this function object; from
	// here on only these copies are used.
	Raw2JpegClient* client = mClient;
	std::shared_ptr<Raw2JpegInfo> info = mInfo;

	if (Core::DroppedAfterDestroy(*client, kLog))
		return;
	LogCompletion(*info, frameIndex, client);
	// The engine reports the caller's own number.
	const rp::RequestTrace::Cookie traced = Core::Release(*client, frameIndex);
	// Nothing of the client is used from here on: the caller may end it
	// and let it go inside its completion.
	rp::RequestTrace::Completion finished(rp::RequestTraceFor(client), traced);
	rp::CallCompletion(kTag, "Raw2JpegCallback", info->callback, frameIndex);
}
