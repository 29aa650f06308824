// What the exit-time test program and its ordinary engine share: a small
// library that both link, so that it stays mapped when the engine is
// unloaded and can still tell what the engine was asked after that.
#pragma once

#include <cstdint>

#define EXIT_CONTROL_API __attribute__((visibility("default")))

namespace exitcontrol {

// kCompleted counts completions whose callback has returned.
enum Entry {
	kCreate,
	kProcess,
	kReleaseResources,
	kDestroy,
	kHoldResourcePool,
	kCompleted,
	kEntries
};

// Counted by the engine and the adaptation library.
EXIT_CONTROL_API void Count(Entry entry);
EXIT_CONTROL_API int Calls(Entry entry);

// The engine's completions: at once inside the process call (default), or
// held on the session's own thread until ReleaseCompletions.
EXIT_CONTROL_API void SetHoldCompletions(bool hold);
EXIT_CONTROL_API bool HoldCompletions();
EXIT_CONTROL_API void ReleaseCompletions();
EXIT_CONTROL_API bool CompletionsReleased();

// The last session handed to the adaptation library.
EXIT_CONTROL_API void SetHeldHandle(void* handle);
EXIT_CONTROL_API void* HeldHandle();

} // namespace exitcontrol
