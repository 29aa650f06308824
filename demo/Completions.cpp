/*
 * Records completions under a mutex and wakes the waiting step.
 */
#include "Completions.h"

namespace demo {

void Completions::Arrived(int frameNum, int bufferIndex)
{
	{
		std::lock_guard<std::mutex> lock(mMutex);
		mArrivals.push_back({ frameNum, bufferIndex });
	}
	// The lock is already released here, so a woken waiter can take it at once.
	mArrived.notify_all();
}

bool Completions::WaitFor(size_t count, std::chrono::milliseconds timeout)
{
	std::unique_lock<std::mutex> lock(mMutex);
	// The count is tested before sleeping, so completions that came early are not missed.
	return mArrived.wait_for(lock, timeout, [&] { return mArrivals.size() >= count; });
}

std::vector<Completions::Arrival> Completions::Arrivals() const
{
	std::lock_guard<std::mutex> lock(mMutex);
	return mArrivals;
}

std::string Completions::Describe() const
{
	// Arrivals takes the lock itself, so it must not be held here.
	std::vector<Arrival> arrivals = Arrivals();
	std::string text = arrivals.size() == 1 ? "frame " : "frames ";
	for (size_t i = 0; i < arrivals.size(); i++) {
		text += (i ? ", " : "") + std::to_string(arrivals[i].frameNum);
		if (arrivals[i].bufferIndex >= 0)
			text += " (buffer " + std::to_string(arrivals[i].bufferIndex) + ")";
	}
	return text;
}

} // namespace demo
