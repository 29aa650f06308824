#include "IPEStreamingClient.h"

#include <new>

#include "AsyncRequestCore.h"
#include "RequestBuilder.h"
#include "ResourcepoolUtils.h"
#include "trace/TraceSpan.h"
#include "ZeroFill.h"

using namespace ipestreaming;

namespace {

using Core = rp::AsyncRequestCore<IPEStreamingClient>;

// The caller's format 0x20 is the engine's 54 everywhere; other sources are
// 265 in the session (YuvEngineFormat) but 35 in the buffer entry,
// other destinations 34.
constexpr int32_t EntrySourceFormat(int32_t format)
{
	return format == rp::kYuvFormatNv12 ? kFormatYuv54 : kFormatStreamingIn35;
}

constexpr int32_t DestinationFormat(int32_t format)
{
	return format == rp::kYuvFormatNv12 ? kFormatYuv54 : kFormatStreamingOut34;
}

bool IsValidImage(const IPEStreamingImage& image)
{
	return image.width >= 1 && image.height >= 1 && image.stride >= 1 && image.addr;
}

PostprocSessionParams SessionFor(const IPEStreamingInfo& info)
{
	int32_t type = info.streamingMode ? kSessionIpeStreamingMode : kSessionIpeStreaming;
	return rp::SessionBetween(type, nullptr, YuvEngineFormat(info.src.format), info.src.width,
				  info.src.height, DestinationFormat(info.dst.format),
				  info.dst.width, info.dst.height);
}

} // namespace

IPEStreamingClient::IPEStreamingClient() : mDumpEnable(0), mPostprocHandle(nullptr)
{
}

IPEStreamingClient::~IPEStreamingClient() = default;

int IPEStreamingClient::Init(int, const std::string& name)
{
	rp::TraceSpan span("IPEStreamingClient::Init");
	// Nothing changes when the name cannot be copied.
	if (!rp::CopyName(mName, name)) {
		LogOutOfMemory("Init");
		return rp::kStatusUnavailable;
	}
	mDumpEnable = ResourcepoolUtils::ReadBooleanDumpSwitch();
	// Requests in flight on a session that is still open may yet be
	// completed by the engine, so that session is ended before their
	// records go.
	Core::EndSession(*this);
	Core::TakeAll(*this);
	return rp::kStatusOk;
}

bool IPEStreamingClient::CheckParams(const IPEStreamingInfo& info) const
{
	if (IsValidImage(info.src) && IsValidImage(info.dst) && info.pCameraMetadata)
		return true;
	LogCheckFailed(info);
	return false;
}

int IPEStreamingClient::Process(std::shared_ptr<IPEStreamingInfo> info)
{
	rp::TraceSpan span("IPEStreamingClient::Process");
	if (Core::CalledFromOwnCompletion(*this, kTag, "Process"))
		return rp::kStatusUnavailable;
	std::lock_guard<std::mutex> lock(mProcessMutex);
	if (!info) {
		LogNullRequest();
		return rp::kStatusRefused;
	}
	LogRequest(*info);
	if (!CheckParams(*info)) {
		LogInvalidRequest();
		return rp::kStatusRefused;
	}
	if (Core::IsInFlight(*this, info->frameNum)) {
		LogFrameNumInFlight(info->frameNum);
		return rp::kStatusRefused;
	}
	// Never hand the engine a null session; the next request tries again.
	// The analysis does not follow into lambdas; this one runs right here,
	// under the lock above.
	auto prepare = [this, &info]() NO_THREAD_SAFETY_ANALYSIS { return Prepare(info); };
	switch (Core::OpenAndSubmit(
		*this, [&info] { return SessionFor(*info); }, prepare, kTag, "Process")) {
	case rp::SubmitOutcome::NoSession:
		LogCreateFailed();
		return rp::kStatusUnavailable;
	case rp::SubmitOutcome::OutOfMemory:
		LogOutOfMemory("Process");
		return rp::kStatusUnavailable;
	default:
		return rp::kStatusOk;
	}
}

// The submission holds a reference of its own to the request while the
// engine works on it. Everything it allocates is made first (a refusal
// throws from there, before anything has changed).
rp::ReadyRequest<IpeStreamingPrivate> IPEStreamingClient::Prepare(
	std::shared_ptr<IPEStreamingInfo> info) // NOLINT(performance-unnecessary-value-param)
{
	rp::ReadyRequest<IpeStreamingPrivate> ready;
	ready.record = rp::NewRequestRecord(1);
	std::shared_ptr<PostprocProcessParams>& record = ready.record;
	record->cb = IPECallback(info, this);
	ready.inFlightEntry = rp::NewInFlightEntry(info->frameNum, record);

	LogSourceAddr(info->src.addr);
	record->inputBuffers.push_back(rp::LookedUpInput(EntrySourceFormat(info->src.format),
							 info->src.width, info->src.height,
							 info->src.addr, kInputLookupName));
	LogDestinationAddr(info->dst.addr);
	record->outputBuffers.push_back(rp::LookedUpOutput(DestinationFormat(info->dst.format),
							   info->dst.width, info->dst.height,
							   info->dst.addr));
	LogOutputHandle(record->outputBuffers.back().phHandle);

	// Read by the engine during the process call only.
	IpeStreamingPrivate& block = ready.block;
	ZeroFill(block);
	block.value = info->privateValue;

	record->pCameraMetadata = info->pCameraMetadata;
	rp::CopyPassThrough(*record, info->passThroughFlag, info->passThroughBlock,
			    info->passThroughMode);
	record->requestValid = 1;
	record->frameNum = info->frameNum;
	record->streamingFlag = info->streamingMode;
	return ready;
}

int IPEStreamingClient::Stop()
{
	rp::TraceSpan span("IPEStreamingClient::Stop");
	mDumpEnable = 0;
	Core::EndSession(*this);
	Core::TakeAll(*this);
	LogMapCleared();
	return rp::kStatusOk;
}

void IPECallback::operator()(int frameIndex) const
{
	rp::TraceSpan completionSpan("IPECallback");
	// Counted as an engine call until it returns (see CompletionScope).
	// cppcheck-suppress unreadVariable ; held for its scope only
	PostprocAdapter::CompletionScope inCompletion(PostprocAdapter::GetInstance());
	// Releasing the record below can destroy this function object; from
	// here on only these copies are used.
	IPEStreamingClient* client = mClient;
	std::shared_ptr<IPEStreamingInfo> info = mInfo;

	LogCompletion(*info);
	// The record goes before the caller hears of it, and nothing of the
	// client is used after: the caller may stop the client and let it go
	// inside its completion.
	const rp::RequestTrace::Cookie traced = Core::Release(*client, frameIndex);
	rp::RequestTrace::Completion finished(rp::RequestTraceFor(client), traced);
	rp::CallCompletion(kTag, "IPECallback", info->callback, frameIndex);
}

extern "C" IPEStreamingClient* GetIPEStreamingClientInstance()
{
	return new (std::nothrow)
		IPEStreamingClient(); // null when memory is refused: no exception leaves the library
}
