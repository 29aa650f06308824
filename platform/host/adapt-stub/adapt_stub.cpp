/*
 * Appends each name and handle given to HoldResourcePool to one process-wide list under a mutex;
 * HeldHandles copies that list and Reset empties it.
 */
#include "adaptstub/AdaptStub.h"

#include <mutex>

namespace adaptstub {
namespace {

struct Held {
	std::mutex mutex;
	std::vector<std::pair<std::string, PostprocHandle>> calls;
};

Held& TheHeld()
{
	// Never deleted, so calls during static destruction still find a live mutex.
	static Held* held = new Held;
	return *held;
}

} // namespace

std::vector<std::pair<std::string, PostprocHandle>> HeldHandles()
{
	std::lock_guard<std::mutex> lock(TheHeld().mutex);
	// Copied before the lock is released, so later calls cannot disturb the caller's list.
	return TheHeld().calls;
}

void Reset()
{
	std::lock_guard<std::mutex> lock(TheHeld().mutex);
	TheHeld().calls.clear();
}

} // namespace adaptstub

extern "C" __attribute__((visibility("default"))) void HoldResourcePool(std::string name,
									PostprocHandle handle)
{
	std::lock_guard<std::mutex> lock(adaptstub::TheHeld().mutex);
	adaptstub::TheHeld().calls.emplace_back(std::move(name), handle);
}
