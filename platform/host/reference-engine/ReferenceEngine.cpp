// The four engine entries. Nothing is thrown across them: a request that
// cannot get its working memory or a thread fails with a status instead.
#include "refengine/ReferenceEngine.h"

#include <new>

#include "Engine.h"
#include "Pipelines.h"

using refengine::Engine;

namespace {

PostprocHandle Create(const PostprocSessionParams* params)
{
	if (!params)
		return nullptr;
	if (params->sessionType == kSessionIpeReprocessQuery) {
		// The caller owns the answer and frees it with plain operator delete.
		return new (std::nothrow) int32_t(refengine::kQueryValue);
	}
	if (params->sessionType < kSessionJpegEncode || params->sessionType > kSessionMlAwb)
		return nullptr;
	return Engine::Get().Open(*params);
}

PostprocResult Process(PostprocHandle handle, PostprocProcessParams* params)
{
	PostprocSessionParams session;
	if (!params || !Engine::Get().Find(handle, &session))
		return refengine::MakeResult(refengine::kStatusBadRequest);

	refengine::Request request = refengine::CopyRequest(session, *params);
	if (!refengine::IsAsynchronous(session.sessionType) || !params->cb) {
		PostprocResult result = refengine::RunRequest(request);
		if (params->cb)
			params->cb(params->frameNum);
		return result;
	}

	// The completion runs a copy of the caller's callable: the record may
	// be freed by that very completion, and is not touched off this thread.
	std::function<void(int)> cb = params->cb;
	int32_t frameNum = params->frameNum;
	bool queued = Engine::Get().Submit(handle, [request = std::move(request), cb, frameNum] {
		refengine::RunRequest(request);
		cb(frameNum);
	});
	return refengine::MakeResult(queued ? refengine::kStatusOk : refengine::kStatusBadRequest);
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
	try {
		return Process(handle, params);
	} catch (...) { // no memory, or no thread to run the completion on
		return refengine::MakeResult(refengine::kStatusNoMemory);
	}
}

void CameraPostProc_ReleaseResources(PostprocHandle handle)
{
	Engine::Get().Cancel(handle);
}

void CameraPostProc_Destroy(PostprocHandle handle)
{
	Engine::Get().Close(handle);
}
