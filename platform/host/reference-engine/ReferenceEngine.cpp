// The four engine entries. Nothing is thrown across them: every request is
// checked before its work, and a refused or failed one gets a status and
// one error line saying why (Refusal.h lists them).
#include "refengine/ReferenceEngine.h"

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "Contract.h"
#include "Engine.h"
#include "EngineLog.h"
#include "Pipelines.h"
#include "RequestCheck.h"

using refengine::Engine;
using refengine::Reason;

namespace {

// Calls a caller's completion; what it throws stays out of the engine.
void RunCompletion(const std::function<void(int)>& cb, int32_t frameNum, const char* name) noexcept
{
	try {
		cb(frameNum);
	} catch (const std::exception& e) {
		refengine::LogError("%s: its completion threw (%s); the engine carries on", name,
				    e.what());
	} catch (...) {
		refengine::LogError("%s: its completion threw; the engine carries on", name);
	}
}

// A refused or failed asynchronous request still completes once: on an
// engine thread, or here when no engine thread can take it.
void CompleteRefused(PostprocHandle handle, const std::function<void(int)>& cb, int32_t frameNum,
		     const std::string& name)
{
	auto job = [cb, frameNum, name] { RunCompletion(cb, frameNum, name.c_str()); };
	if (Engine::Get().Submit(handle, job) == Engine::Submitted::NoThread)
		job();
}

PostprocResult Refused(const refengine::Refusal& refusal, bool stillCompletes)
{
	refengine::LogRefusal(refusal, stillCompletes);
	return refengine::MakeResult(refusal.Status());
}

PostprocResult RunHere(const refengine::PlacedRequest& placed)
{
	refengine::Refusal failure;
	PostprocResult result = refengine::RunRequest(placed, &failure);
	if (PostprocResultStatus(result) != refengine::kStatusOk)
		refengine::LogRefusal(failure, false);
	return result;
}

// `*completionOwed` stays true while the caller's completion of an
// asynchronous request has been neither queued nor run.
PostprocResult Process(PostprocHandle handle, PostprocProcessParams* params, bool* completionOwed)
{
	if (!params)
		return Refused(refengine::Refuse(Reason::NoRequest,
						 { { "handle", refengine::PointerText(handle) } }),
			       false);
	PostprocSessionParams session;
	if (!Engine::Get().Find(handle, &session))
		return Refused(refengine::Refuse(Reason::SessionNotOpen,
						 { { "handle", refengine::PointerText(handle) },
						   { "frame", std::to_string(params->frameNum) } }),
			       false);
	const refengine::SessionContract* contract = refengine::ContractOf(session.sessionType);
	const bool asynchronous = contract->asynchronous && params->cb;
	*completionOwed = asynchronous;

	// Shared: the engine thread's job is a copyable std::function.
	auto placed = std::make_shared<refengine::PlacedRequest>();
	refengine::Refusal refusal;
	const bool accepted = refengine::CheckRequest(refengine::CopyRequest(session, *params),
						      *contract, placed.get(), &refusal);
	const std::string name = refengine::RequestName(*contract, params->frameNum);
	if (!asynchronous) {
		PostprocResult result = accepted ? RunHere(*placed) : Refused(refusal, false);
		placed->pins.Release();
		if (params->cb)
			RunCompletion(params->cb, params->frameNum, name.c_str());
		return result;
	}

	// The completion runs a copy of the caller's callable: the record may
	// be freed by that very completion, and is not touched off this thread.
	std::function<void(int)> cb = params->cb;
	const int32_t frameNum = params->frameNum;
	if (!accepted) {
		PostprocResult result = Refused(refusal, true);
		CompleteRefused(handle, cb, frameNum, name);
		*completionOwed = false;
		return result;
	}
	Engine::Submitted submitted = Engine::Get().Submit(handle, [placed, cb, frameNum] {
		refengine::Refusal failure;
		PostprocResult result = refengine::RunRequest(*placed, &failure);
		if (PostprocResultStatus(result) != refengine::kStatusOk)
			refengine::LogRefusal(failure, true);
		// The work is done: an unregistration waiting for it may go on,
		// and the completion may unregister.
		placed->pins.Release();
		RunCompletion(cb, frameNum, placed->name.c_str());
	});
	*completionOwed = false;
	switch (submitted) {
	case Engine::Submitted::Queued:
		return refengine::MakeResult(refengine::kStatusOk);
	case Engine::Submitted::NoThread:
		placed->pins.Release();
		RunCompletion(cb, frameNum, name.c_str());
		return Refused(refengine::Refuse(Reason::NoThread, { { "request", name } }), true);
	default: // ended while the request was checked
		return Refused(refengine::Refuse(Reason::SessionNotOpen,
						 { { "handle", refengine::PointerText(handle) },
						   { "frame", std::to_string(frameNum) } }),
			       false);
	}
}

PostprocHandle Create(const PostprocSessionParams* params)
{
	if (!params)
		return nullptr;
	if (params->sessionType == kSessionIpeReprocessQuery) {
		// The caller owns the answer and frees it with plain operator delete.
		return new (std::nothrow) int32_t(refengine::kQueryValue);
	}
	if (!refengine::ContractOf(params->sessionType))
		return nullptr;
	return Engine::Get().Open(*params);
}

} // namespace

PostprocHandle CameraPostProc_Create(const PostprocSessionParams* params)
{
	try {
		return Create(params);
	} catch (...) {
		return nullptr;
	}
}

PostprocResult CameraPostProc_Process(PostprocHandle handle, PostprocProcessParams* params)
{
	bool completionOwed = false;
	Reason reason = Reason::NoMemory;
	const char* error = "an unknown exception";
	try {
		return Process(handle, params, &completionOwed);
	} catch (const std::bad_alloc& e) { // no memory to copy or check the request
		error = e.what();
	} catch (const std::exception& e) {
		reason = Reason::Failed;
		error = e.what();
	} catch (...) {
		reason = Reason::Failed;
	}
	refengine::Refusal failure{ reason, {} };
	try {
		failure.line = refengine::LineOf(
			reason, { { "request", "session " + refengine::PointerText(handle) + " frame " +
						       std::to_string(params ? params->frameNum : 0) },
				  { "error", error } });
	} catch (...) { // logged as the reason's template
	}
	refengine::LogRefusal(failure, completionOwed);
	if (completionOwed)
		RunCompletion(params->cb, params->frameNum, "the request");
	return refengine::MakeResult(failure.Status());
}

void CameraPostProc_ReleaseResources(PostprocHandle handle)
{
	Engine::Get().Cancel(handle);
}

void CameraPostProc_Destroy(PostprocHandle handle)
{
	Engine::Get().Close(handle);
}
