// A child of fork() never waits for an exit step its parent was deciding
// at the moment of the fork: that step goes on only in the parent. The
// parent keeps an engine call counted and tries the exit step over and
// over on another thread (each try marks the engine "deciding", finds the
// call and opens it again) while it forks; every child enters an engine
// call at once. A child that waits is ended by its alarm.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "PostprocAdapter.h"

namespace {

TEST(ForkTest, ChildNeverWaitsForItsParentsExitStep)
{
	PostprocAdapter& adapter = PostprocAdapter::GetInstance();
	// Held for the whole test: no try of the exit step can succeed.
	PostprocAdapter::CompletionScope callInProgress(adapter);
	std::atomic<bool> stop{ false };
	std::atomic<long> tries{ 0 };
	std::thread exitSteps([&] {
		while (!stop.load()) {
			EXPECT_FALSE(adapter.UnloadIfUnused());
			tries.fetch_add(1);
		}
	});
	while (tries.load() < 100)
		std::this_thread::yield();

	constexpr int kForks = 100;
	int waited = 0;
	for (int i = 0; i < kForks && waited == 0; i++) {
		pid_t child = fork();
		ASSERT_GE(child, 0);
		if (child == 0) {
			alarm(3);
			{
				PostprocAdapter::CompletionScope call(adapter);
			}
			_exit(0);
		}
		int status = 0;
		ASSERT_EQ(waitpid(child, &status, 0), child);
		if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
			waited++;
	}
	stop.store(true);
	exitSteps.join();
	EXPECT_EQ(waited, 0) << "children that waited for the parent's exit step";
}

} // namespace
