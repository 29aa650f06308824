#include "adaptstub/AdaptStub.h"

#include <functional>
#include <mutex>

namespace adaptstub {
namespace {

struct Held {
	std::mutex mutex;
	std::vector<std::pair<std::string, PostprocHandle>> calls;
	std::function<void(const std::string&, PostprocHandle)> onHold;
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
	TheHeld().onHold = nullptr;
}

void SetOnHold(std::function<void(const std::string&, PostprocHandle)> onHold)
{
	std::lock_guard<std::mutex> lock(TheHeld().mutex);
	TheHeld().onHold = std::move(onHold);
}

} // namespace adaptstub

extern "C" __attribute__((visibility("default"))) void HoldResourcePool(std::string name,
									PostprocHandle handle)
{
	std::function<void(const std::string&, PostprocHandle)> onHold;
	std::string heldName;
	{
		std::lock_guard<std::mutex> lock(adaptstub::TheHeld().mutex);
		adaptstub::TheHeld().calls.emplace_back(std::move(name), handle);
		onHold = adaptstub::TheHeld().onHold;
		if (onHold)
			heldName = adaptstub::TheHeld().calls.back().first;
	}
	// Outside the lock: the platform may call the library back from here.
	if (onHold)
		onHold(heldName, handle);
}
