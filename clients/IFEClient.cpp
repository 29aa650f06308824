#include "IFEClient.h"

#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "AsyncRequestCore.h"
#include "RequestBuilder.h"
#include "ResourcepoolUtils.h"
#include "trace/TraceSpan.h"

using namespace ife;

namespace {

using Core = rp::AsyncRequestCore<IFEClient>;

PostprocSessionParams SessionFor(const IfeProcInfo& info)
{
	const IfeOutputInfo& first = info.outputs.front();
	return rp::SessionBetween(kSessionOfflineIfe, nullptr, kFormatRaw32, info.width,
				  info.height, kFormatYuv54, first.width, first.height);
}

// Bytes of the input image: height x stride x 5 / 4 for 10-bit packed RAW,
// height x stride x 2 otherwise, computed in 64 bits. None when a field is
// not positive or the size does not fit the dump utility's 32-bit count:
// such a size would read far past the caller's buffer.
std::optional<uint32_t> DumpSize(const IfeProcInfo& info)
{
	if (info.height <= 0 || info.stride <= 0)
		return std::nullopt;
	uint64_t pixels = static_cast<uint64_t>(info.height) * static_cast<uint64_t>(info.stride);
	// Every layout takes at least a byte per pixel; checked first so that
	// the products below cannot wrap.
	if (pixels > UINT32_MAX)
		return std::nullopt;
	uint64_t bytes = info.format == rp::kIfeFormatMipi10 ? pixels * 5 / 4 : pixels * 2;
	if (bytes > UINT32_MAX)
		return std::nullopt;
	return static_cast<uint32_t>(bytes);
}

void LogNoDumpSize(const IfeProcInfo& info)
{
	RP_LOG_AT(rp::kLogError, kTag, "process", 77,
		  "no dump: height %d, stride %d, format %d give no valid size", info.height,
		  info.stride, info.format);
}

} // namespace

IFEClient::IFEClient() : mPostprocHandle(nullptr), mDumpEnable(0), mName(kClientName)
{
	LogConstructed();
}

IFEClient::~IFEClient()
{
	LogDestructed();
}

int IFEClient::process(std::shared_ptr<IfeProcInfo> info)
{
	rp::TraceSpan span("IFEClient::process");
	if (Core::CalledFromOwnCompletion(*this, kTag, "process"))
		return rp::kStatusUnavailable;
	std::lock_guard<std::mutex> lock(mProcessMutex);
	if (!info) {
		LogNullRequest();
		return rp::kStatusRefused;
	}
	// The first output sizes the session, and a request without one has
	// nothing for the engine to write.
	if (info->outputs.empty()) {
		LogNoOutput(info->frameNum);
		return rp::kStatusRefused;
	}
	if (Core::IsInFlight(*this, info->frameNum)) {
		LogFrameNumInFlight(info->frameNum);
		return rp::kStatusRefused;
	}
	if (mDumpEnable) {
		// The dump's file name is built on the heap; when memory is
		// refused there is neither a dump nor a request.
		try {
			DumpInput(*info);
		} catch (const std::bad_alloc&) {
			LogOutOfMemory("process");
			return rp::kStatusUnavailable;
		}
	}
	// The analysis does not follow into lambdas; this one runs right here,
	// under the lock above.
	auto prepare = [this, &info]() NO_THREAD_SAFETY_ANALYSIS { return Prepare(info); };
	switch (Core::OpenAndSubmit(
		*this, [&info] { return SessionFor(*info); }, prepare, kTag, "process")) {
	case rp::SubmitOutcome::NoSession:
		LogCreateFailed();
		return rp::kStatusUnavailable;
	case rp::SubmitOutcome::OutOfMemory:
		LogOutOfMemory("process");
		return rp::kStatusUnavailable;
	default:
		return rp::kStatusOk;
	}
}

void IFEClient::DumpInput(const IfeProcInfo& info)
{
	std::optional<uint32_t> size = DumpSize(info);
	if (!size) {
		LogNoDumpSize(info);
		return;
	}
	std::string fileName = ResourcepoolUtils::getBasicDumpStr(mName) + kDumpSuffix;
	ResourcepoolUtils::saveBuffToFile(fileName.c_str(), info.addr, *size);
}

// The submission holds a reference of its own to the request while the
// engine works on it. Everything it allocates is made first (a refusal
// throws from there, before anything has changed).
rp::ReadyRequest<rp::NoPrivateBlock> IFEClient::Prepare(
	std::shared_ptr<IfeProcInfo> info) // NOLINT(performance-unnecessary-value-param)
{
	rp::ReadyRequest<rp::NoPrivateBlock> ready;
	ready.record = rp::NewRequestRecord(info->outputs.size());
	std::shared_ptr<PostprocProcessParams>& record = ready.record;
	record->cb = ifeCallback(info, this);
	ready.inFlightEntry = rp::NewInFlightEntry(info->frameNum, record);

	record->inputBuffers.push_back(rp::LookedUpInput(kFormatRaw32, info->width, info->height,
							 info->addr, kInputLookupName));
	LogInputHandle(record->inputBuffers.back().phHandle);
	for (int i = 0; i < static_cast<int>(info->outputs.size()); i++) {
		const IfeOutputInfo& output = info->outputs[i];
		record->outputBuffers.push_back(
			rp::LookedUpOutput(kFormatYuv54, output.width, output.height, output.addr));
		LogOutputHandle(record->outputBuffers.back().phHandle);
	}

	record->pCameraMetadata = info->pCameraMetadata;
	rp::CopyPassThrough(*record, info->passThroughFlag, info->passThroughBlock,
			    info->passThroughMode);
	record->requestValid = 1;
	record->frameNum = info->frameNum;
	record->ifeFlag = info->ifeFlag;
	return ready;
}

int IFEClient::Destroy()
{
	rp::TraceSpan span("IFEClient::Destroy");
	mDumpEnable = 0;
	Core::EndSession(*this);
	Core::TakeAll(*this);
	return rp::kStatusOk;
}

int IFEClient::Init()
{
	rp::TraceSpan span("IFEClient::Init");
	mDumpEnable = ResourcepoolUtils::ReadBooleanDumpSwitch();
	return rp::kStatusOk;
}

void ifeCallback::operator()(int frameIndex) const
{
	rp::TraceSpan completionSpan("ifeCallback");
	// Counted as an engine call until it returns (see CompletionScope).
	// cppcheck-suppress unreadVariable ; held for its scope only
	PostprocAdapter::CompletionScope inCompletion(PostprocAdapter::GetInstance());
	// Releasing the record below can destroy this function object; from
	// here on only these copies are used.
	IFEClient* client = mClient;
	std::shared_ptr<IfeProcInfo> info = mInfo;

	LogCompletion(*info);
	// The record goes before the caller hears of it, and nothing of the
	// client is used after: the caller may end the client and let it go
	// inside its completion.
	const rp::RequestTrace::Cookie traced = Core::Release(*client, frameIndex);
	rp::RequestTrace::Completion finished(rp::RequestTraceFor(client), traced);
	rp::CallCompletion(kTag, "ifeCallback", info->callback, frameIndex);
}
