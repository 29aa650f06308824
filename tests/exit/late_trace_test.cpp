// A traced request late in the exit: the caller loads the library with
// dlopen (its statics are destroyed before the caller's globals) and, from
// a global object's destructor, sends a RAW unpack request with tracing on
// (RP_TRACE_FILE); the engine stand-in completes it inside the call. The
// request's trace slice begins and ends then, in the kind's trace table,
// which must not have been destroyed.
//
// Where a mutex's destructor destroys it (std::mutex of libc++ on the
// target, std::recursive_mutex everywhere; a glibc host's std::mutex has a
// trivial destructor), that destruction is seen here: this program's
// pthread_mutex_destroy records the mutexes of the library's own static
// storage that are destroyed, and its pthread_mutex_lock fails the test
// when one of them is locked again. (Under a sanitizer, whose runtime owns
// those two functions, only the late request itself is checked.)
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "resourcepool/RawUnpackClient.h"
#include "resourcepool/ResourcePool.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RP_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RP_SANITIZED 1
#endif

namespace {

using GetResourcePoolFn = ResourcePool* (*)();

#ifndef RP_SANITIZED
// The library's static mutexes that were destroyed (a few at most).
constexpr int kMaxDestroyed = 64;
std::atomic<pthread_mutex_t*> gDestroyed[kMaxDestroyed];
std::atomic<int> gDestroyedCount{ 0 };

bool InTheLibrary(const void* address)
{
	Dl_info info{};
	return dladdr(address, &info) != 0 && info.dli_fname &&
	       std::strstr(info.dli_fname, "libresourcepool") != nullptr;
}

bool WasDestroyed(pthread_mutex_t* mutex)
{
	int count = gDestroyedCount.load();
	for (int i = 0; i < count && i < kMaxDestroyed; i++)
		if (gDestroyed[i].load() == mutex)
			return true;
	return false;
}

using MutexFn = int (*)(pthread_mutex_t*);

// The platform's own function, found once without a guarded static (whose
// guard may lock a mutex itself).
MutexFn Next(std::atomic<MutexFn>& found, const char* name)
{
	MutexFn next = found.load();
	if (!next) {
		next = reinterpret_cast<MutexFn>(dlsym(RTLD_NEXT, name));
		found.store(next);
	}
	return next;
}

std::atomic<MutexFn> gNextDestroy{ nullptr };
std::atomic<MutexFn> gNextLock{ nullptr };
#endif

unsigned char gPixels[4096];
std::atomic<int> gCompletions{ 0 };

std::shared_ptr<RawUnpackInfo> Request(int frameNum)
{
	auto info = std::make_shared<RawUnpackInfo>();
	info->srcAddr = gPixels;
	info->dstAddr = gPixels + 2048;
	info->srcWidth = 16;
	info->srcHeight = 16;
	info->srcSize = 320;
	info->dstStride = 32;
	info->frameNum = frameNum;
	info->callback = [](int, int) { gCompletions++; };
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
		int status = mClient->Process(Request(2));
		int completions = gCompletions.load();
		mClient->Destroy();
		mClient.reset();
		if (status != 0 || completions != 2) {
			std::printf("late trace FAILED: status %d, completions %d\n", status,
				    completions);
			std::fflush(stdout);
			std::_Exit(1);
		}
		std::printf("late trace passed\n");
		std::fflush(stdout);
	}

	void Keep(std::shared_ptr<RawUnpackClient> client) { mClient = std::move(client); }

private:
	std::shared_ptr<RawUnpackClient> mClient;
};

LateCaller gLateCaller;

} // namespace

#ifndef RP_SANITIZED
extern "C" __attribute__((visibility("default"))) int pthread_mutex_destroy(pthread_mutex_t* mutex)
{
	if (InTheLibrary(mutex)) {
		int at = gDestroyedCount.fetch_add(1);
		if (at < kMaxDestroyed)
			gDestroyed[at].store(mutex);
	}
	return Next(gNextDestroy, "pthread_mutex_destroy")(mutex);
}

extern "C" __attribute__((visibility("default"))) int pthread_mutex_lock(pthread_mutex_t* mutex)
{
	if (WasDestroyed(mutex)) {
		std::printf("late trace FAILED: a destroyed static mutex of the library locked\n");
		std::fflush(stdout);
		std::_Exit(1);
	}
	return Next(gNextLock, "pthread_mutex_lock")(mutex);
}
#endif

int main()
{
	if (!std::getenv("RP_TRACE_FILE")) {
		std::printf("FAILED: RP_TRACE_FILE is not set\n");
		return 1;
	}
	void* library = dlopen(RESOURCEPOOL_LIBRARY_PATH, RTLD_NOW);
	if (!library) {
		std::printf("FAILED: %s\n", dlerror());
		return 1;
	}
	auto getPool = reinterpret_cast<GetResourcePoolFn>(dlsym(library, "GetResourcePool"));
	ResourcePool* pool = getPool ? getPool() : nullptr;
	std::shared_ptr<RawUnpackClient> client = pool ? pool->CreateRawUnpackClient() : nullptr;
	if (!client) {
		std::printf("FAILED: no client\n");
		return 1;
	}
	client->Init(0, "late");
	if (client->Process(Request(1)) != 0 || gCompletions.load() != 1) {
		std::printf("FAILED: the first request was not completed\n");
		return 1;
	}
	gLateCaller.Keep(std::move(client));
	return 0;
}
