#include "PostprocAdapter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>

#include "Log.h"
#include "trace/TraceSpan.h"
#include "VendorPaths.h"

namespace {

constexpr const char* kTag = "PostprocAdapter";
constexpr PostprocResult kFailedProcess = PostprocResult{ 1 } << 32;

template <typename Fn>
Fn Resolve(void* library, const char* name)
{
	return reinterpret_cast<Fn>(dlsym(library, name));
}

// The IPE reprocess query answers with a heap value that the caller frees;
// it opens no session.
bool OpensSession(const PostprocSessionParams* params)
{
	return !params || params->sessionType != kSessionIpeReprocessQuery;
}

// Room for the process's adapter. Its type is trivially destructible, so
// nothing ends its life or the adapter's at exit: the adapter outlives
// every static destructor and every engine thread, and no call can find it
// gone. It takes no heap either.
alignas(PostprocAdapter) unsigned char gProcessAdapterStorage[sizeof(PostprocAdapter)];
std::atomic<PostprocAdapter*> gProcessAdapter{ nullptr };

void UnloadProcessAdapter()
{
	PostprocAdapter::GetInstance().UnloadIfUnused();
}

} // namespace

PostprocAdapter& PostprocAdapter::GetInstance()
{
	// Registered once the adapter is built, so the exit step runs where its
	// destructor used to: after everything set up later, before everything
	// set up earlier.
	static PostprocAdapter* const instance = [] {
		PostprocAdapter* adapter = new (gProcessAdapterStorage)
			PostprocAdapter(rp::kEngineLibPath, rp::kAdaptLibPath);
		std::atexit(UnloadProcessAdapter);
		RegisterForkHandlers();
		gProcessAdapter.store(adapter);
		return adapter;
	}();
	return *instance;
}

PostprocAdapter* PostprocAdapter::IfBuilt()
{
	return gProcessAdapter.load();
}

PostprocAdapter::PostprocAdapter(const char* enginePath, const char* adaptPath)
	: mPostprocLib(nullptr), mAdaptLib(nullptr), mCreateFn(nullptr), mProcessFn(nullptr),
	  mDestroyFn(nullptr), mReleaseResourcesFn(nullptr), mHoldResourcePoolFn(nullptr),
	  mEnginePath(enginePath), mAdaptPath(adaptPath)
{
	if (Initialize() != 0)
		RP_LOG_AT(rp::kLogError, kTag, "PostprocAdapter", 27, "Initialize failed");
}

PostprocAdapter::~PostprocAdapter()
{
	UnloadLibraries();
}

bool PostprocAdapter::UnloadIfUnused()
{
	if (!mUse.RetireIfUnused())
		return false;
	UnloadLibraries();
	return true;
}

void PostprocAdapter::UnloadLibraries()
{
	if (mPostprocLib) {
		dlclose(mPostprocLib);
		mPostprocLib = nullptr;
		RP_LOG_AT(rp::kLogDebug, kTag, "~PostprocAdapter", 36, "dlclose libcamerapostproc.so");
	}
	std::lock_guard<std::mutex> lock(mAdaptMutex);
	if (mAdaptLib) {
		dlclose(mAdaptLib);
		mAdaptLib = nullptr;
		RP_LOG_AT(rp::kLogDebug, kTag, "~PostprocAdapter", 41, "dlclose libcamx_adapt_plat.so");
	}
}

int PostprocAdapter::Initialize()
{
	RP_LOG_AT(rp::kLogInfo, kTag, "Initialize", 47, "enter");

	mPostprocLib = dlopen(mEnginePath, RTLD_NOW);
	if (!mPostprocLib) {
		RP_LOG_AT(rp::kLogError, kTag, "Initialize", 52, "dlopen failed");
		return 1;
	}

	mCreateFn = Resolve<PostprocCreateFn>(mPostprocLib, "CameraPostProc_Create");
	mProcessFn = Resolve<PostprocProcessFn>(mPostprocLib, "CameraPostProc_Process");
	mDestroyFn = Resolve<PostprocDestroyFn>(mPostprocLib, "CameraPostProc_Destroy");
	mReleaseResourcesFn = Resolve<PostprocReleaseResourcesFn>(
		mPostprocLib, "CameraPostProc_ReleaseResources");
	if (mCreateFn && mProcessFn && mDestroyFn && mReleaseResourcesFn)
		return 0;

	RP_LOG_AT(rp::kLogError, kTag, "Initialize", 65, "dlsym failed %p %p %p %p",
		  reinterpret_cast<void*>(mCreateFn), reinterpret_cast<void*>(mProcessFn),
		  reinterpret_cast<void*>(mDestroyFn), reinterpret_cast<void*>(mReleaseResourcesFn));
	return 1;
}

PostprocHandle PostprocAdapter::Create(const PostprocSessionParams* params, bool* memoryRefused) const
{
	rp::TraceSpan engineCall("CameraPostProc_Create", rp::TraceSpan::kNested);
	if (memoryRefused)
		*memoryRefused = false;
	EngineUseCount::Call call(mUse);
	if (!call.Admitted() || !mCreateFn)
		return nullptr;
	if (!OpensSession(params))
		return mCreateFn(params);
	std::optional<SessionRegistry::Room> room;
	try {
		room.emplace(mSessions.TakeRoom());
	} catch (const std::bad_alloc&) {
		if (memoryRefused)
			*memoryRefused = true;
		return nullptr;
	}
	PostprocHandle handle = mCreateFn(params);
	if (handle) {
		mSessions.Opened(std::move(*room), handle);
		call.OpenedSession();
	}
	return handle;
}

PostprocResult PostprocAdapter::Process(PostprocHandle handle, PostprocProcessParams* params) const
{
	rp::TraceSpan engineCall("CameraPostProc_Process", rp::TraceSpan::kNested);
	EngineUseCount::Call call(mUse);
	if (!call.Admitted() || !mProcessFn)
		return kFailedProcess;
	return mProcessFn(handle, params);
}

void PostprocAdapter::EndSession(PostprocHandle handle) const
{
	EngineUseCount::Call call(mUse);
	SessionRegistry::Claim claim;
	{
		rp::TraceSpan engineCall("CameraPostProc_ReleaseResources", rp::TraceSpan::kNested);
		if (!call.Admitted())
			return;
		claim = mSessions.EndOf(handle);
		if (claim == SessionRegistry::Claim::AlreadyEnded) {
			RP_LOG(rp::kLogError, kTag, "%s: session %p was already ended, not ended again",
			       "EndSession", handle);
			return;
		}
		if (mReleaseResourcesFn)
			mReleaseResourcesFn(handle);
	}
	rp::TraceSpan engineCall("CameraPostProc_Destroy", rp::TraceSpan::kNested);
	if (!mDestroyFn)
		return;
	mDestroyFn(handle);
	// Counted as ended only once the engine's destroy has returned: until
	// then its completions may still run.
	if (claim == SessionRegistry::Claim::Ours)
		call.ClosedSession();
}

void PostprocAdapter::RegisterForkHandlers()
{
	// The lock is taken before fork() and given back on both sides after
	// it, across three functions: beyond what the analysis follows.
	pthread_atfork([]() NO_THREAD_SAFETY_ANALYSIS { GetInstance().mSessions.LockForFork(); },
		       []() NO_THREAD_SAFETY_ANALYSIS { GetInstance().mSessions.UnlockAfterFork(); },
		       []() NO_THREAD_SAFETY_ANALYSIS {
			       PostprocAdapter& adapter = GetInstance();
			       adapter.mSessions.UnlockAfterFork();
			       adapter.mUse.ForgetExitStepAfterFork();
		       });
}

void PostprocAdapter::HoldResourcePoolHandle(const std::string& name, PostprocHandle handle)
{
	std::lock_guard<std::mutex> lock(mAdaptMutex);
	// After the exit step the adaptation library is gone (or about to go,
	// once this lock is free).
	if (mUse.Retired())
		return;
	if (!mHoldResourcePoolFn) {
		if (!mAdaptLib) {
			mAdaptLib = dlopen(mAdaptPath, RTLD_NOW);
			if (!mAdaptLib) {
				RP_LOG_AT(rp::kLogError, kTag, "HoldResourcePoolHandle", 100,
					  "dlopen failed");
				return;
			}
		}
		RP_LOG_AT(rp::kLogInfo, kTag, "HoldResourcePoolHandle", 104, "dlsym HoldResourcePool");
		mHoldResourcePoolFn = Resolve<HoldResourcePoolFn>(mAdaptLib, "HoldResourcePool");
		if (!mHoldResourcePoolFn) {
			RP_LOG_AT(rp::kLogError, kTag, "HoldResourcePoolHandle", 109,
				  "dlsym HoldResourcePool failed");
			return;
		}
	}
	mHoldResourcePoolFn(name, handle);
}
