#include "PostprocAdapter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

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
	if (!OpensSession(params)) {
		rp::TraceSpan engineCall("CameraPostProc_Create", rp::TraceSpan::kNested);
		if (memoryRefused)
			*memoryRefused = false;
		EngineUseCount::Call call(mUse);
		if (!call.Admitted() || !mCreateFn)
			return nullptr;
		return mCreateFn(params);
	}
	SessionRecord* record = Open(params, nullptr, memoryRefused);
	return record ? record->handle : nullptr;
}

SessionUse PostprocAdapter::OpenHeld(const PostprocSessionParams* params, SessionHolder& holder,
				     bool* memoryRefused) const
{
	SessionRecord* record = Open(params, &holder, memoryRefused);
	return record ? SessionUse(*this, record) : SessionUse();
}

SessionUse PostprocAdapter::UseHeld(SessionHolder& holder) const
{
	SessionRecord* record = mSessions.Use(holder);
	return record ? SessionUse(*this, record) : SessionUse();
}

SessionRecord* PostprocAdapter::Open(const PostprocSessionParams* params, SessionHolder* holder,
				     bool* memoryRefused) const
{
	rp::TraceSpan engineCall("CameraPostProc_Create", rp::TraceSpan::kNested);
	if (memoryRefused)
		*memoryRefused = false;
	EngineUseCount::Call call(mUse);
	if (!call.Admitted() || !mCreateFn)
		return nullptr;
	// The record is made before the engine is asked: once the session is
	// open, listing it cannot fail.
	SessionRecord* record = mSessions.TakeRecord();
	if (!record) {
		if (memoryRefused)
			*memoryRefused = true;
		return nullptr;
	}
	PostprocHandle handle = mCreateFn(params);
	if (!handle) {
		mSessions.GiveBack(record);
		return nullptr;
	}
	// Without a holder nobody else knows the handle yet, so the record
	// is still the caller's to read.
	mSessions.Opened(record, handle, holder);
	call.OpenedSession();
	return record;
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
	EndNamed(handle, SessionRegistry::Caller::Library);
}

void PostprocAdapter::EndHandedBack(PostprocHandle handle) const
{
	EndNamed(handle, SessionRegistry::Caller::Platform);
}

void PostprocAdapter::EndNamed(PostprocHandle handle, SessionRegistry::Caller caller) const
{
	// After the exit step the engine is gone: nothing to end.
	if (mUse.Retired())
		return;
	SessionRecord* record = nullptr;
	switch (mSessions.EndOf(handle, caller, &record)) {
	case SessionRegistry::EndOfHandle::AlreadyEnded:
		RP_LOG(rp::kLogError, kTag, "%s: session %p was already ended, not ended again",
		       "EndSession", handle);
		return;
	case SessionRegistry::EndOfHandle::Deferred:
		// A request still uses it: the request's use ends it.
		return;
	case SessionRegistry::EndOfHandle::EndNow:
		EndInEngine(record, handle);
		return;
	}
}

void PostprocAdapter::Unuse(SessionRecord* record) const
{
	if (SessionRegistry::Unuse(record))
		EndInEngine(record, record->handle);
}

void PostprocAdapter::EndInEngine(SessionRecord* record, PostprocHandle handle) const
{
	EngineUseCount::Call call(mUse);
	if (call.Admitted()) {
		{
			rp::TraceSpan engineCall("CameraPostProc_ReleaseResources",
						 rp::TraceSpan::kNested);
			if (mReleaseResourcesFn)
				mReleaseResourcesFn(handle);
		}
		rp::TraceSpan engineCall("CameraPostProc_Destroy", rp::TraceSpan::kNested);
		if (mDestroyFn) {
			mDestroyFn(handle);
			// Counted as ended only once the engine's destroy has
			// returned: until then its completions may still run.
			if (record && record->ours)
				call.ClosedSession();
		}
	}
	if (record)
		mSessions.Ended(record);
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
