#include "FlipMirrorRows.h"

#include <atomic>
#include <utility>

#include "FlipMirrorRowLevels.h"

namespace flipmirror {

namespace {

constexpr RowKernels kCRowKernels = { "C", 0, ReverseRow_C, SwapReversedPairs_C, SwapRows_C };

// Plainest first: the choice is the last one the CPU runs.
const RowKernels* const kBuiltKernels[] = {
	&kCRowKernels,
#if defined(__x86_64__)
	&kSse2RowKernels,
	&kSsse3RowKernels,
	&kAvx2RowKernels,
#elif defined(__aarch64__) && defined(__ARM_NEON)
	&kNeonRowKernels,
#endif
};

// Constant-initialised: nothing runs at load. The tables it points to are
// constants too, so readers need nothing ordered before them but the
// pointer itself.
std::atomic<const RowKernels*> sChosenKernels{ nullptr };

const RowKernels& FastestRunnable()
{
	return *rp::FastestRunnableOf(kBuiltKernels, sizeof(kBuiltKernels) / sizeof(kBuiltKernels[0]));
}

} // namespace

void ReverseRow_C(uint8_t* row, size_t count)
{
	for (uint8_t *lo = row, *hi = row + count; hi - lo > 1; ++lo, --hi)
		std::swap(*lo, hi[-1]);
}

void SwapReversedPairs_C(uint8_t* near, uint8_t* farEnd, size_t pairs)
{
	for (; pairs; --pairs, near += 2, farEnd -= 2) {
		std::swap(near[0], farEnd[-2]);
		std::swap(near[1], farEnd[-1]);
	}
}

void SwapRows_C(uint8_t* a, uint8_t* b, size_t count)
{
	for (size_t i = 0; i < count; ++i)
		std::swap(a[i], b[i]);
}

const RowKernels* const* BuiltKernels(size_t* count)
{
	*count = sizeof(kBuiltKernels) / sizeof(kBuiltKernels[0]);
	return kBuiltKernels;
}

bool CpuRuns(const RowKernels& kernels)
{
	return rp::CpuRunsLevel(kernels.needs);
}

const RowKernels& ChosenKernels()
{
	const RowKernels* chosen = sChosenKernels.load(std::memory_order_acquire);
	if (chosen)
		return *chosen;
	// Threads that get here together all work out the same answer; the
	// first to publish it wins and the others take what it published.
	const RowKernels* fastest = &FastestRunnable();
	if (sChosenKernels.compare_exchange_strong(chosen, fastest, std::memory_order_acq_rel,
						   std::memory_order_acquire))
		return *fastest;
	return *chosen;
}

const RowKernels* KernelsChosenSoFar()
{
	return sChosenKernels.load(std::memory_order_acquire);
}

} // namespace flipmirror
