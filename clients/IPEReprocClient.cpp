#include "IPEReprocClient.h"

#include <cstring>
#include <new>

#include "EngineFailure.h"
#include "Log.h"
#include "OutOfMemory.h"
#include "PostprocAdapter.h"
#include "RequestBuilder.h"
#include "ResourcepoolUtils.h"
#include "SessionHolder.h"
#include "SessionUse.h"
#include "StoredSession.h"
#include "trace/TraceSpan.h"

using namespace ipereproc;

rp::KindMutex IPEReprocClient::sStateMutex;
IPEReprocClient::SessionKey IPEReprocClient::sSessionKey = { 0, 0, 0, 0, 0, 0, -1, -1 };
uint32_t IPEReprocClient::sNextFrameNum = 0;

namespace {

// The name the kind's sessions are handed to the platform under.
constexpr const char* kClientName = "IPEClient";

// The kind's stored session, shared by every object of the kind: kept
// through its record, so that whichever path ends the session (a new image
// configuration, the ML AWB kind, the platform's release under any name)
// clears it before the engine hears of the end (see SessionRecord.h).
// Guarded by the adapter's session registry; trivially destructible.
SessionHolder sStoredSession;

} // namespace

extern "C" IPEReprocClient* GetIPEReprocClientInstance()
{
	return new (std::nothrow)
		IPEReprocClient(); // null when memory is refused: no exception leaves the library
}

IPEReprocClient::IPEReprocClient() : mDumpEnable(0)
{
}

IPEReprocClient::~IPEReprocClient() = default;

int IPEReprocClient::Init(int, const std::string& name)
{
	rp::TraceSpan span("IPEReprocClient::Init");
	// Nothing changes when the name cannot be copied.
	if (!rp::CopyName(mName, name)) {
		rp::LogOutOfMemory(kTag, "Init");
		return rp::kStatusUnavailable;
	}
	mDumpEnable = ResourcepoolUtils::ReadBooleanDumpSwitch();
	return rp::kStatusOk;
}

int IPEReprocClient::Process(const IPEReprocInfo* info)
{
	rp::TraceSpan span("IPEReprocClient::Process");
	std::lock_guard<std::mutex> lock(mProcessMutex);
	if (!rp::AcceptIPEReprocRequest(kRequestLines, info))
		return rp::kStatusRefused;

	// The request's one allocation, made before anything changes: a
	// refusal leaves the kind's session and frame number as they were.
	PostprocProcessParams record;
	if (!rp::ReserveEntries(record, 1)) {
		rp::LogOutOfMemory(kTag, "Process");
		return rp::kStatusUnavailable;
	}

	// From the session check through the engine's process call no other
	// object of the kind may replace the shared session; an end from
	// elsewhere only claims it, and it ends when this use is given back.
	std::lock_guard<rp::KindMutex> state(sStateMutex);
	SessionUse session;
	int status = CreatePostprocHandle(*info, session);
	if (status != 0)
		return status;
	PostprocResult result = ProcessPostproc(*info, record, session.Handle());
	session.Release();
	// The session stays: a failed request says nothing about the next one.
	if (rp::EngineFailedRequest(kTag, "Process", result))
		return rp::kStatusEngineFailed;
	return rp::kStatusOk;
}

int IPEReprocClient::Stop()
{
	rp::TraceSpan span("IPEReprocClient::Stop");
	RP_LOG(rp::kLogDebug, kTag, "enter %s", "Stop");
	mDumpEnable = 0;
	return rp::kStatusOk;
}

void IPEReprocClient::SetPostprocHandle(PostprocHandle handle)
{
	rp::StoreHandedIn(kTag, sStoredSession, handle);
}

int IPEReprocClient::CreatePostprocHandle(const IPEReprocInfo& info, SessionUse& session)
{
	PostprocAdapter& adapter = PostprocAdapter::GetInstance();

	// The engine answers the query with a heap value that is ours to free.
	PostprocSessionParams query = rp::IPEReprocSession(info, kSessionIpeReprocessQuery);
	void* answer = adapter.Create(&query);
	int32_t queryValue = 0;
	if (answer) {
		queryValue = *static_cast<const int32_t*>(answer);
		::operator delete(answer);
	}

	// The stored session, if any: one that was ended by any path is no
	// longer stored, whatever address the engine has given since.
	session = adapter.UseHeld(sStoredSession);
	SessionKey key = { info.srcWidth,  info.srcHeight, info.srcFormat,       info.dstWidth,
			   info.dstHeight, info.dstFormat, info.passThroughMode, queryValue };
	bool keep = session && key.srcWidth == sSessionKey.srcWidth &&
		    key.srcHeight == sSessionKey.srcHeight &&
		    key.srcFormat == sSessionKey.srcFormat && key.dstWidth == sSessionKey.dstWidth &&
		    key.dstHeight == sSessionKey.dstHeight && key.dstFormat == sSessionKey.dstFormat &&
		    key.passThroughMode == sSessionKey.passThroughMode &&
		    key.queryValue == sSessionKey.queryValue;
	if (session && !keep) {
		// Ended here unless another request of the ML AWB kind still uses
		// it: then that request ends it when its engine call is back.
		session.EndAfterUse();
		session.Release();
	}
	// Stored even when the opening below fails: the next request then
	// finds no session and opens one whatever its key.
	sSessionKey = key;
	if (keep)
		return rp::kStatusOk;

	RP_LOG(rp::kLogInfo, kTag, "IPEReprocClient::CreatePostprocHandle called\n");
	PostprocSessionParams params = rp::IPEReprocSession(info, kSessionIpeReprocess);
	bool memoryRefused = false;
	session = adapter.OpenHeld(&params, sStoredSession, &memoryRefused);
	if (memoryRefused) {
		rp::LogOutOfMemory(kTag, "Process");
		return rp::kStatusUnavailable;
	}
	if (!session) {
		RP_LOG_AT(rp::kLogError, kTag, "Process", kLineCreateFailed,
			  "create postproc handle failed");
		return rp::kStatusUnavailable;
	}
	// Known to the platform before it has it: a platform that gives it
	// back from inside HoldResourcePool finds it, and its end follows this
	// request's use. The name fits the string's own room: no allocation.
	adapter.HandedToPlatform(session);
	adapter.HoldResourcePoolHandle(std::string(kClientName), session.Handle());
	return rp::kStatusOk;
}

uint64_t IPEReprocClient::ProcessPostproc(const IPEReprocInfo& info, PostprocProcessParams& record,
					  PostprocHandle session)
{
	uint32_t n = sNextFrameNum;
	record.frameNum = static_cast<int32_t>(n);
	sNextFrameNum = rp::NextFrameNum(n);
	RP_LOG(rp::kLogInfo, kTag, "%s: IPEReprocClient frameNum %d", "ProcessPostproc",
	       static_cast<int>(n));

	IpeReprocPrivate block;
	rp::FillIPEReprocRequest(info, record, block);
	record.tailFlag = info.tailFlag;
	std::memcpy(record.tailBlock, info.tailBlock, sizeof(record.tailBlock));

	return PostprocAdapter::GetInstance().Process(session, &record);
}
