/*
 * Keeps the call counts, completion flags and last held handle that the exit test shares with its
 * engine and adaptation libraries across threads.
 */
#include "ExitControl.h"

#include <atomic>

namespace exitcontrol {
namespace {

// Trivially destructible, so still valid while the process exits.
std::atomic<int> gCalls[kEntries];
std::atomic<bool> gHold{ false };
std::atomic<bool> gReleased{ false };
std::atomic<void*> gHeldHandle{ nullptr };

} // namespace

void Count(Entry entry)
{
	gCalls[entry].fetch_add(1);
}

int Calls(Entry entry)
{
	return gCalls[entry].load();
}

void SetHoldCompletions(bool hold)
{
	// The engine reads this in each process call, so set it before sending the request.
	gHold.store(hold);
}

bool HoldCompletions()
{
	return gHold.load();
}

void ReleaseCompletions()
{
	// Never set back to false, so completions held later go out too.
	gReleased.store(true);
}

bool CompletionsReleased()
{
	return gReleased.load();
}

void SetHeldHandle(void* handle)
{
	gHeldHandle.store(handle);
}

void* HeldHandle()
{
	return gHeldHandle.load();
}

} // namespace exitcontrol
