// Loading the library creates nothing and the pool loads no engine: the
// engine library is opened by the first engine call only.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "LogCapture.h"
#include "resourcepool/ResourcePool.h"

namespace {

bool EngineLoaded()
{
	void* lib = dlopen(ENGINE_PATH, RTLD_NOW | RTLD_NOLOAD);
	if (lib)
		dlclose(lib);
	return lib != nullptr;
}

TEST(LazyLoadTest, EngineLoadsAtTheFirstEngineCall)
{
	rptest::LogCapture log;
	EXPECT_FALSE(EngineLoaded());

	ResourcePool* pool = GetResourcePool();
	ASSERT_NE(pool, nullptr);
	EXPECT_EQ(GetResourcePool(), pool);
	EXPECT_FALSE(EngineLoaded());
	EXPECT_TRUE(log.Lines().empty());

	// A null handle makes no engine call.
	pool->ReleaseClientHandle("IPEClient", nullptr);
	EXPECT_FALSE(EngineLoaded());

	pool->ReleaseClientHandle("NoSuchClient", reinterpret_cast<PostprocHandle>(0x1));
	EXPECT_TRUE(EngineLoaded());
	EXPECT_TRUE(log.Contains(ANDROID_LOG_INFO, "PostprocAdapter", "Initialize/47: enter"));
}

} // namespace
