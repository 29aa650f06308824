// The library's main job, end to end, on a workstation: get the pool and
// reach the engine through it.
#include <android/log.h>
#include <dlfcn.h>

#include <cstdio>

#include "resourcepool/ResourcePool.h"

int main()
{
	ResourcePool* pool = GetResourcePool();
	printf("pool: %p\n", static_cast<void*>(pool));
	// Handing back a session that nobody holds loads the engine and ends it.
	pool->ReleaseClientHandle("demo", nullptr);
	printf("demo done\n");
	return 0;
}
