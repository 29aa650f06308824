// The library's reference variant loads the host reference engine from the
// reference vendor directory, and the pool's engine calls reach it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "PostprocRecords.h"
#include "resourcepool/ResourcePool.h"

namespace {

bool Loaded(const char* path)
{
	void* lib = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
	if (lib)
		dlclose(lib);
	return lib != nullptr;
}

TEST(ReferenceVariantTest, ThePoolsEngineIsTheReferenceEngine)
{
	EXPECT_FALSE(Loaded(REFERENCE_ENGINE_PATH));
	EXPECT_FALSE(Loaded(STUB_ENGINE_PATH));

	// A handle the engine does not know: the first engine call loads it.
	GetResourcePool()->ReleaseClientHandle(
		"none", reinterpret_cast<PostprocHandle>(uintptr_t{ 0x7fff0000 }));
	ASSERT_TRUE(Loaded(REFERENCE_ENGINE_PATH));
	EXPECT_FALSE(Loaded(STUB_ENGINE_PATH));

	// A session of the engine's own, ended through the pool: afterwards
	// the engine no longer knows it.
	void* engine = dlopen(REFERENCE_ENGINE_PATH, RTLD_NOW | RTLD_NOLOAD);
	ASSERT_NE(engine, nullptr);
	auto create = reinterpret_cast<PostprocHandle (*)(const PostprocSessionParams*)>(
		dlsym(engine, "CameraPostProc_Create"));
	auto process = reinterpret_cast<PostprocResult (*)(PostprocHandle, PostprocProcessParams*)>(
		dlsym(engine, "CameraPostProc_Process"));
	ASSERT_NE(create, nullptr);
	ASSERT_NE(process, nullptr);
	PostprocSessionParams params{};
	params.sessionType = kSessionIpeReprocess;
	PostprocHandle handle = create(&params);
	ASSERT_NE(handle, nullptr);
	PostprocProcessParams empty;
	// An open session with no buffers: a bad request, but a known handle.
	EXPECT_EQ(PostprocResultStatus(process(handle, &empty)), 1u);

	GetResourcePool()->ReleaseClientHandle("none", handle);
	PostprocProcessParams again;
	EXPECT_EQ(PostprocResultStatus(process(handle, &again)), 1u);
	dlclose(engine);
}

} // namespace
