// One request's completion, which arrives on an engine thread while main
// waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace example {

class Completion
{
public:
	void Arrived(int frameNum)
	{
		std::lock_guard<std::mutex> lock(mMutex);
		mFrameNum = frameNum;
		mArrived.notify_all();
	}
	// The completed frame number, or -1 when none came in time.
	int Wait(std::chrono::seconds timeout)
	{
		std::unique_lock<std::mutex> lock(mMutex);
		mArrived.wait_for(lock, timeout, [this] { return mFrameNum >= 0; });
		return mFrameNum;
	}

private:
	std::mutex mMutex;
	std::condition_variable mArrived;
	int mFrameNum = -1;
};

} // namespace example
