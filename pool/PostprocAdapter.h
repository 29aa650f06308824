// The one process-wide door to the post-processing engine: loads the engine
// library on first use, keeps its four entries, and hands new sessions to
// the platform adaptation library.
#pragma once

#include <mutex>
#include <string>

#include "PostprocRecords.h"
#include "ThreadAnnotations.h"

typedef PostprocHandle (*PostprocCreateFn)(const PostprocSessionParams* params);
typedef PostprocResult (*PostprocProcessFn)(PostprocHandle handle, PostprocProcessParams* params);
typedef void (*PostprocDestroyFn)(PostprocHandle handle);
typedef void (*PostprocReleaseResourcesFn)(PostprocHandle handle);
typedef void (*HoldResourcePoolFn)(std::string name, PostprocHandle handle);

class PostprocAdapter
{
public:
	// The process's adapter, built (and the engine loaded) on first call.
	static PostprocAdapter& GetInstance();

	// Loads the engine from `enginePath`; the adaptation library is loaded
	// from `adaptPath` when first needed. Only the instance above uses the
	// fixed vendor paths; tests build adapters of their own.
	PostprocAdapter(const char* enginePath, const char* adaptPath);
	virtual ~PostprocAdapter();

	PostprocAdapter(const PostprocAdapter&) = delete;
	PostprocAdapter& operator=(const PostprocAdapter&) = delete;

	// The engine's entries. An entry that did not resolve behaves as a
	// failed call: Create gives null, Process a failure status, the others
	// nothing.
	PostprocHandle Create(const PostprocSessionParams* params) const;
	PostprocResult Process(PostprocHandle handle, PostprocProcessParams* params) const;
	void ReleaseResources(PostprocHandle handle) const;
	void Destroy(PostprocHandle handle) const;

	// Ends a session the only way the engine allows: release, then destroy.
	void EndSession(PostprocHandle handle) const;

	// Hands `handle` to the adaptation library under `name`.
	void HoldResourcePoolHandle(const std::string& name, PostprocHandle handle)
		EXCLUDES(mAdaptMutex);

private:
	int Initialize();

	void* mPostprocLib;
	void* mAdaptLib GUARDED_BY(mAdaptMutex);
	PostprocCreateFn mCreateFn;
	PostprocProcessFn mProcessFn;
	PostprocDestroyFn mDestroyFn;
	PostprocReleaseResourcesFn mReleaseResourcesFn;
	HoldResourcePoolFn mHoldResourcePoolFn GUARDED_BY(mAdaptMutex);

	const char* mEnginePath;
	const char* mAdaptPath;
	// Callers of HoldResourcePoolHandle are serialised by their own kind
	// lock today; this keeps the lazy load sound for any future caller.
	std::mutex mAdaptMutex;
};
