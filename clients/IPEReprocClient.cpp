#include "IPEReprocClient.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "EngineFailure.h"
#include "Log.h"
#include "NeverDestroyed.h"
#include "OutOfMemory.h"
#include "PostprocAdapter.h"
#include "RequestBuilder.h"
#include "ResourcepoolUtils.h"
#include "trace/TraceSpan.h"

using namespace ipereproc;

rp::KindMutex IPEReprocClient::sStateMutex;
PostprocHandle IPEReprocClient::sPostprocHandle = nullptr;
IPEReprocClient::SessionKey IPEReprocClient::sSessionKey = { 0, 0, 0, 0, 0, 0, -1, -1 };
uint32_t IPEReprocClient::sNextFrameNum = 0;

namespace {

// The name the kind's sessions are handed to the platform under.
constexpr const char* kClientName = "IPEClient";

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

	// From the session check through the engine's process call nobody
	// else may replace, use or end the shared session.
	std::lock_guard<rp::KindMutex> state(sStateMutex);
	// Both steps allocate before they change anything; a session opened
	// here has been handed out by then and stays the kind's session.
	PostprocResult result = 0;
	try {
		if (CreatePostprocHandle(*info) != 0)
			return rp::kStatusUnavailable;
		result = ProcessPostproc(*info);
	} catch (const std::bad_alloc&) {
		rp::LogOutOfMemory(kTag, "Process");
		return rp::kStatusUnavailable;
	}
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
	std::lock_guard<rp::KindMutex> state(sStateMutex);
	// Only an adapter that exists can have ended the handle before; none
	// is built (and no engine loaded) for this.
	PostprocAdapter* adapter = PostprocAdapter::IfBuilt();
	if (handle && adapter)
		adapter->HandedIn(handle);
	sPostprocHandle = handle;
}

int IPEReprocClient::CreatePostprocHandle(const IPEReprocInfo& info)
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

	ForgetEndedSession(adapter);
	SessionKey key = { info.srcWidth,  info.srcHeight, info.srcFormat,       info.dstWidth,
			   info.dstHeight, info.dstFormat, info.passThroughMode, queryValue };
	bool keep = sPostprocHandle && key.srcWidth == sSessionKey.srcWidth &&
		    key.srcHeight == sSessionKey.srcHeight &&
		    key.srcFormat == sSessionKey.srcFormat && key.dstWidth == sSessionKey.dstWidth &&
		    key.dstHeight == sSessionKey.dstHeight && key.dstFormat == sSessionKey.dstFormat &&
		    key.passThroughMode == sSessionKey.passThroughMode &&
		    key.queryValue == sSessionKey.queryValue;
	// Room to list the session this call will open, made before anything
	// changes (the query changes nothing): once the engine has opened it,
	// listing it must not fail.
	if (!keep)
		OpenSessions().reserve(OpenSessions().size() + 1);
	if (sPostprocHandle && !keep) {
		ForgetOpenSession(sPostprocHandle);
		adapter.EndSession(sPostprocHandle);
		sPostprocHandle = nullptr;
	}
	// Stored even when the opening below fails: the next request then
	// finds no session and opens one whatever its key.
	sSessionKey = key;
	if (keep)
		return rp::kStatusOk;

	RP_LOG(rp::kLogInfo, kTag, "IPEReprocClient::CreatePostprocHandle called\n");
	PostprocSessionParams session = rp::IPEReprocSession(info, kSessionIpeReprocess);
	bool memoryRefused = false;
	sPostprocHandle = adapter.Create(&session, &memoryRefused);
	if (memoryRefused) {
		rp::LogOutOfMemory(kTag, "Process");
		return rp::kStatusUnavailable;
	}
	if (!sPostprocHandle) {
		RP_LOG_AT(rp::kLogError, kTag, "Process", kLineCreateFailed,
			  "create postproc handle failed");
		return rp::kStatusUnavailable;
	}
	OpenSessions().push_back(sPostprocHandle);
	// Short enough for the string's own room: no allocation once the
	// session is open.
	adapter.HoldResourcePoolHandle(std::string(kClientName), sPostprocHandle);
	return rp::kStatusOk;
}

uint64_t IPEReprocClient::ProcessPostproc(const IPEReprocInfo& info)
{
	PostprocProcessParams record;
	// Allocated before the frame number is taken (a refusal throws).
	rp::ReserveRecordEntries(record, 1);
	uint32_t n = sNextFrameNum;
	record.frameNum = static_cast<int32_t>(n);
	sNextFrameNum = rp::NextFrameNum(n);
	RP_LOG(rp::kLogInfo, kTag, "%s: IPEReprocClient frameNum %d", "ProcessPostproc",
	       static_cast<int>(n));

	IpeReprocPrivate block;
	rp::FillIPEReprocRequest(info, record, block);
	record.tailFlag = info.tailFlag;
	std::memcpy(record.tailBlock, info.tailBlock, sizeof(record.tailBlock));

	return PostprocAdapter::GetInstance().Process(sPostprocHandle, &record);
}

std::vector<PostprocHandle>& IPEReprocClient::OpenSessions()
{
	// Reached by requests and releases also after main has returned.
	static rp::NeverDestroyed<std::vector<PostprocHandle>> openSessions;
	return openSessions.get();
}

bool IPEReprocClient::ForgetOpenSession(PostprocHandle handle)
{
	std::vector<PostprocHandle>& open = OpenSessions();
	auto it = std::find(open.begin(), open.end(), handle);
	if (it == open.end())
		return false;
	open.erase(it);
	return true;
}

void IPEReprocClient::ForgetEndedSession(const PostprocAdapter& adapter)
{
	// Ended elsewhere: handed back under another kind's name, or ended by
	// another kind the platform gave the same session to.
	if (!sPostprocHandle || adapter.SessionState(sPostprocHandle) != SessionRegistry::State::Ended)
		return;
	ForgetOpenSession(sPostprocHandle);
	sPostprocHandle = nullptr;
}
