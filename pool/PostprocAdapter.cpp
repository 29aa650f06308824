#include "PostprocAdapter.h"

#include <dlfcn.h>

#include "Log.h"
#include "VendorPaths.h"

namespace {

constexpr const char* kTag = "PostprocAdapter";
constexpr PostprocResult kFailedProcess = PostprocResult{ 1 } << 32;

template <typename Fn>
Fn Resolve(void* library, const char* name)
{
	return reinterpret_cast<Fn>(dlsym(library, name));
}

} // namespace

PostprocAdapter& PostprocAdapter::GetInstance()
{
	static PostprocAdapter instance(rp::kEngineLibPath, rp::kAdaptLibPath);
	return instance;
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
	if (mPostprocLib) {
		dlclose(mPostprocLib);
		mPostprocLib = nullptr;
		RP_LOG_AT(rp::kLogDebug, kTag, "~PostprocAdapter", 36, "dlclose libcamerapostproc.so");
	}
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
	mReleaseResourcesFn =
		Resolve<PostprocReleaseResourcesFn>(mPostprocLib, "CameraPostProc_ReleaseResources");
	if (mCreateFn && mProcessFn && mDestroyFn && mReleaseResourcesFn)
		return 0;

	RP_LOG_AT(rp::kLogError, kTag, "Initialize", 65, "dlsym failed %p %p %p %p",
		  reinterpret_cast<void*>(mCreateFn), reinterpret_cast<void*>(mProcessFn),
		  reinterpret_cast<void*>(mDestroyFn), reinterpret_cast<void*>(mReleaseResourcesFn));
	return 1;
}

PostprocHandle PostprocAdapter::Create(const PostprocSessionParams* params) const
{
	return mCreateFn ? mCreateFn(params) : nullptr;
}

PostprocResult PostprocAdapter::Process(PostprocHandle handle, PostprocProcessParams* params) const
{
	return mProcessFn ? mProcessFn(handle, params) : kFailedProcess;
}

void PostprocAdapter::ReleaseResources(PostprocHandle handle) const
{
	if (mReleaseResourcesFn)
		mReleaseResourcesFn(handle);
}

void PostprocAdapter::Destroy(PostprocHandle handle) const
{
	if (mDestroyFn)
		mDestroyFn(handle);
}

void PostprocAdapter::EndSession(PostprocHandle handle) const
{
	ReleaseResources(handle);
	Destroy(handle);
}

void PostprocAdapter::HoldResourcePoolHandle(const std::string& name, PostprocHandle handle)
{
	std::lock_guard<std::mutex> lock(mAdaptMutex);
	if (!mHoldResourcePoolFn) {
		if (!mAdaptLib) {
			mAdaptLib = dlopen(mAdaptPath, RTLD_NOW);
			if (!mAdaptLib) {
				RP_LOG_AT(rp::kLogError, kTag, "HoldResourcePoolHandle", 100, "dlopen failed");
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
