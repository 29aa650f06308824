// The engine's working memory, kept from one request to the next. Fresh
// planes for every large request cost more in page faults and zeroing than
// the pixel work itself, and make the cost per pixel grow with the image.
// A request borrows one WorkScratch for its run; each set is grown to the
// largest request it has served and kept, so a request at a size seen
// before allocates no planes. There are as many sets as requests have run
// at the same time.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "BayerBands.h"
#include "Jpeg.h"
#include "ThreadAnnotations.h"
#include "WhiteBalance.h"
#include "Yuv.h"

namespace refengine {

struct WorkScratch {
	Planar420 frame;  // the request's image at its input size
	Planar420 scaled; // the image at an output's size
	std::vector<BandBuffers> bands;
	std::vector<uint16_t> unpacked; // RAW unpack into its own input
	WhiteBalanceScratch whiteBalance;
	JpegEncoder encoder;
};

class ScratchPool
{
public:
	// The engine's pool; never destroyed.
	static ScratchPool& Get();

	// One set, borrowed by one request; given back when the lease ends.
	class Lease
	{
	public:
		// Handed out by value only (copy elision): never copied or moved.
		Lease(const Lease&) = delete;
		Lease& operator=(const Lease&) = delete;
		~Lease();
		WorkScratch& operator*() { return mHeld.front(); }
		WorkScratch* operator->() { return &mHeld.front(); }

	private:
		friend class ScratchPool;
		Lease(ScratchPool* pool, std::list<WorkScratch> held);
		ScratchPool* mPool;
		std::list<WorkScratch> mHeld; // one node, moved in and out without allocating
	};

	// An idle set, or a new one (which may throw std::bad_alloc).
	Lease Take() EXCLUDES(mMutex);

private:
	void GiveBack(std::list<WorkScratch>* held) EXCLUDES(mMutex);

	std::mutex mMutex;
	std::list<WorkScratch> mIdle GUARDED_BY(mMutex);
};

} // namespace refengine
