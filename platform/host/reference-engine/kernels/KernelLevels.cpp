#include <atomic>

#include "KernelLevels.h"

namespace refengine {
namespace kernels {
namespace {

constexpr EngineKernels kCKernels = {
	"C", 0, UnpackRaw10_C, UnpackRaw12_C, UnpackRaw14_C, UnpackRaw16_C, DemosaicRow_C
};

// Plainest first: the choice is the last one the CPU runs.
const EngineKernels* const kBuiltKernels[] = {
	&kCKernels,
#if defined(__x86_64__)
	&kSsse3Kernels,
	&kAvx2Kernels,
	&kAvx512Kernels,
#elif defined(__aarch64__) && defined(__ARM_NEON)
	&kNeonKernels,
#endif
};

// Constant-initialised: nothing runs at load.
std::atomic<const EngineKernels*> sChosenKernels{ nullptr };

const EngineKernels* FastestRunnable()
{
	return rp::FastestRunnableOf(kBuiltKernels, sizeof(kBuiltKernels) / sizeof(kBuiltKernels[0]));
}

} // namespace

const EngineKernels* const* BuiltKernels(size_t* count)
{
	*count = sizeof(kBuiltKernels) / sizeof(kBuiltKernels[0]);
	return kBuiltKernels;
}

bool CpuRuns(const EngineKernels& kernels)
{
	return rp::CpuRunsLevel(kernels.needs);
}

const EngineKernels& ChosenKernels()
{
	const EngineKernels* chosen = sChosenKernels.load(std::memory_order_acquire);
	if (chosen)
		return *chosen;
	// Threads that get here together all work out the same answer; the
	// first to publish it wins and the others take what it published.
	const EngineKernels* fastest = FastestRunnable();
	if (sChosenKernels.compare_exchange_strong(chosen, fastest, std::memory_order_acq_rel,
						   std::memory_order_acquire))
		return *fastest;
	return *chosen;
}

} // namespace kernels
} // namespace refengine
