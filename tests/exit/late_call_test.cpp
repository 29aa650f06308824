// A caller that loads the library with dlopen and calls it from a global
// object's destructor: the library's static destructors ran before that
// one (they were registered later), so whatever a late call reaches must
// not be among them. The destructor sends an IPE reprocess request of a
// new size, which ends the kind's session and opens another: the kind's
// lists, names and lock, the pool and its lock, all reached after main
// has returned. Run under ASan a use of a destroyed static is reported;
// everywhere the late request must be taken.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/ResourcePool.h"

namespace {

using GetResourcePoolFn = ResourcePool* (*)();

unsigned char gPixels[4096];
int gMetadata;

IPEReprocInfo Request(int size)
{
	IPEReprocInfo info{};
	info.srcAddr = gPixels;
	info.dstAddr = gPixels + 2048;
	info.srcWidth = info.srcHeight = info.srcStride = size;
	info.dstWidth = info.dstHeight = info.dstStride = size;
	info.srcFormat = info.dstFormat = 35;
	info.pCameraMetadata = &gMetadata;
	return info;
}

// Built before main, so destroyed after every static of the library.
class LateCaller
{
public:
	~LateCaller()
	{
		if (!mClient)
			return;
		IPEReprocInfo other = Request(8);
		int status = mClient->Process(&other);
		// The pool, reached late, is the same object.
		bool samePool = mGetPool && mGetPool() == mPool;
		mClient.reset();
		if (status != 0 || !samePool) {
			std::printf("late call FAILED: status %d, same pool %d\n", status,
				    samePool ? 1 : 0);
			std::fflush(stdout);
			std::_Exit(1);
		}
		std::printf("late call passed\n");
		std::fflush(stdout);
	}

	void Keep(std::shared_ptr<IPEReprocClient> client, GetResourcePoolFn getPool, ResourcePool* pool)
	{
		mClient = std::move(client);
		mGetPool = getPool;
		mPool = pool;
	}

private:
	std::shared_ptr<IPEReprocClient> mClient;
	GetResourcePoolFn mGetPool = nullptr;
	ResourcePool* mPool = nullptr;
};

LateCaller gLateCaller;

} // namespace

int main()
{
	void* library = dlopen(RESOURCEPOOL_LIBRARY_PATH, RTLD_NOW);
	if (!library) {
		std::printf("FAILED: %s\n", dlerror());
		return 1;
	}
	auto getPool = reinterpret_cast<GetResourcePoolFn>(dlsym(library, "GetResourcePool"));
	ResourcePool* pool = getPool ? getPool() : nullptr;
	std::shared_ptr<IPEReprocClient> client = pool ? pool->CreateIPEReprocClient() : nullptr;
	if (!client) {
		std::printf("FAILED: no client\n");
		return 1;
	}
	IPEReprocInfo first = Request(16);
	if (client->Process(&first) != 0) {
		std::printf("FAILED: the first request was refused\n");
		return 1;
	}
	gLateCaller.Keep(std::move(client), getPool, pool);
	return 0;
}
