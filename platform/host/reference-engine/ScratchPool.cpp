#include "ScratchPool.h"

#include <utility>

namespace refengine {

ScratchPool& ScratchPool::Get()
{
	// Never destroyed: an engine thread may still run a request at exit.
	static ScratchPool* pool = new ScratchPool;
	return *pool;
}

ScratchPool::Lease::Lease(ScratchPool* pool, std::list<WorkScratch> held)
	: mPool(pool), mHeld(std::move(held))
{
}

ScratchPool::Lease::~Lease()
{
	if (!mHeld.empty())
		mPool->GiveBack(&mHeld);
}

ScratchPool::Lease ScratchPool::Take()
{
	std::list<WorkScratch> held;
	{
		std::lock_guard<std::mutex> lock(mMutex);
		if (!mIdle.empty())
			held.splice(held.end(), mIdle, mIdle.begin());
	}
	if (held.empty())
		held.emplace_back(); // outside the lock: it allocates
	return Lease(this, std::move(held));
}

void ScratchPool::GiveBack(std::list<WorkScratch>* held)
{
	std::lock_guard<std::mutex> lock(mMutex);
	// The most recently used set first: it is the one most likely grown
	// to the size that comes next.
	mIdle.splice(mIdle.begin(), *held);
}

} // namespace refengine
