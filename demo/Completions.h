// Collects the completions of an asynchronous client, which arrive on the
// engine's threads, and lets a step wait for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace demo {

class Completions
{
public:
	struct Arrival {
		int frameNum;
		int bufferIndex; // -1 for the clients that report none
	};

	void Arrived(int frameNum, int bufferIndex = -1);
	// True when `count` completions have arrived within `timeout`.
	bool WaitFor(size_t count, std::chrono::milliseconds timeout);
	std::vector<Arrival> Arrivals() const;
	// "frame 3", or "frames 1, 2, 3"; with buffer indices when reported.
	std::string Describe() const;

private:
	mutable std::mutex mMutex;
	std::condition_variable mArrived;
	std::vector<Arrival> mArrivals;
};

// How long a step waits for its completions before it calls them lost.
constexpr std::chrono::milliseconds kCompletionTimeout{ 20000 };

} // namespace demo
