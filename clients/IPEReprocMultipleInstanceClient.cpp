/*
 * Runs each reprocess request on an engine session of its own: check the request, reserve the
 * record's room, open the session, process, end the session. No session is kept between calls, so
 * there is none to match against a new image size or to close in Stop. Process calls on one object
 * take turns under its mutex, while separate objects share no lock here.
 */
#include "IPEReprocMultipleInstanceClient.h"

#include <new>

#include "EngineFailure.h"
#include "Log.h"
#include "OutOfMemory.h"
#include "PostprocAdapter.h"
#include "ResourcepoolUtils.h"
#include "trace/TraceSpan.h"

using namespace ipereprocmulti;

extern "C" IPEReprocMultipleInstanceClient* GetIPEReprocMultipleInstanceClientInstance()
{
	return new (std::nothrow)
		IPEReprocMultipleInstanceClient(); // null when memory is refused: no exception leaves the library
}

IPEReprocMultipleInstanceClient::IPEReprocMultipleInstanceClient() : mDumpEnable(0)
{
}

IPEReprocMultipleInstanceClient::~IPEReprocMultipleInstanceClient() = default;

int IPEReprocMultipleInstanceClient::Init(int, const std::string& name)
{
	rp::TraceSpan span("IPEReprocMultipleInstanceClient::Init");
	// Nothing changes when the name cannot be copied.
	if (!rp::CopyName(mName, name)) {
		rp::LogOutOfMemory(kTag, "Init");
		return rp::kStatusUnavailable;
	}
	mDumpEnable = ResourcepoolUtils::ReadBooleanDumpSwitch();
	return rp::kStatusOk;
}

int IPEReprocMultipleInstanceClient::Process(const IPEReprocInfo* info)
{
	rp::TraceSpan span("IPEReprocMultipleInstanceClient::Process");
	std::lock_guard<std::mutex> lock(mProcessMutex);
	if (!rp::AcceptIPEReprocRequest(kRequestLines, info))
		return rp::kStatusRefused;

	// Unnumbered, and without the tail fields. Its room is made before the
	// session opens, so that no session is left open by a refusal.
	PostprocProcessParams record;
	if (!rp::ReserveEntries(record, 1)) {
		rp::LogOutOfMemory(kTag, "Process");
		return rp::kStatusUnavailable;
	}

	const PostprocAdapter& adapter = PostprocAdapter::GetInstance();
	PostprocSessionParams session = rp::IPEReprocSession(*info, kSessionIpeReprocess);
	bool memoryRefused = false;
	PostprocHandle handle = adapter.Create(&session, &memoryRefused);
	// Tested before the handle, so that refused memory gets its own log line; both cases return
	// the same status.
	if (memoryRefused) {
		rp::LogOutOfMemory(kTag, "Process");
		return rp::kStatusUnavailable;
	}
	if (!handle) {
		RP_LOG_AT(rp::kLogError, kTag, "Process", kLineCreateFailed,
			  "create postproc handle failed");
		return rp::kStatusUnavailable;
	}

	// The block and the record are locals, so both must stay in scope until the engine's process
	// call has returned.
	IpeReprocPrivate block;
	rp::FillIPEReprocRequest(*info, record, block);
	const PostprocResult result = adapter.Process(handle, &record);
	// Ended before the result is looked at, so a failed request closes its session just as a
	// successful one does.
	adapter.EndSession(handle);
	if (rp::EngineFailedRequest(kTag, "Process", result))
		return rp::kStatusEngineFailed;
	return rp::kStatusOk;
}

int IPEReprocMultipleInstanceClient::Stop()
{
	rp::TraceSpan span("IPEReprocMultipleInstanceClient::Stop");
	RP_LOG(rp::kLogDebug, kTag, "enter %s", "Stop");
	mDumpEnable = 0;
	return rp::kStatusOk;
}

// The handle is ignored, because Process opens and ends its own session for each request.
void IPEReprocMultipleInstanceClient::SetPostprocHandle(PostprocHandle)
{
}
