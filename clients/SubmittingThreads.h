// Which threads are inside the engine call of which asynchronous client's
// submission. The engine may run a request's completion right there, on
// the submitting thread, while that thread holds the client's
// mProcessMutex; a completion that submits again to the same client would
// wait for that lock forever. The client asks here first and refuses.
//
// A fixed table of atomics: no lock, no heap, no thread-local storage,
// nothing destroyed at exit. A thread uses only the group of slots its
// identity picks (each group on a cache line of its own), so that threads
// submitting at once do not slow each other down. A submission that finds
// its group full (more than kSlotsPerGroup submissions nested on threads
// of one group) is not watched: a nested call of its completion would
// then wait as before.
#pragma once

#include <atomic>
#include <thread>

namespace rp {

class SubmittingThreads
{
	struct Slot;

public:
	// The calling thread is inside `client`'s submission for the scope.
	class Scope
	{
	public:
		explicit Scope(const void* client);
		~Scope();
		Scope(const Scope&) = delete;
		Scope& operator=(const Scope&) = delete;

	private:
		Slot* mSlot;
	};

	// True when the calling thread is inside a submission of `client`: it
	// runs a completion that the engine called from inside that submission.
	static bool IsSubmitting(const void* client);

	static constexpr int kGroups = 64;
	static constexpr int kSlotsPerGroup = 4;

private:
	struct Slot {
		std::atomic<const void*> client{ nullptr };
		std::atomic<std::thread::id> thread{};
	};
	struct alignas(64) Group {
		Slot slots[kSlotsPerGroup];
	};

	static Group& GroupOf(std::thread::id thread);

	static Group sGroups[kGroups];
};

// The one error line of a refused nested call:
// "<function>: called from inside its own completion, refused".
void LogCalledFromOwnCompletion(const char* tag, const char* function);

} // namespace rp
