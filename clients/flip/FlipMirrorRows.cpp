#include "FlipMirrorRows.h"

#include <atomic>
#include <utility>

#include "FlipMirrorRowLevels.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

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

#if defined(__x86_64__)

// Asked of the CPU itself, each time: no state filled by a constructor at
// load (as the compiler's own CPU model is), and correct in any loaded
// copy of the library whatever its symbol visibility.
uint32_t DetectCpuFeatures()
{
	unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
	if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
		return 0;
	uint32_t features = 0;
	if (ecx & bit_SSSE3)
		features |= kCpuSsse3;

	// AVX2 needs the instructions and an OS that saves the 256-bit
	// registers (XCR0 bits 1 and 2, readable once OSXSAVE is set).
	if (!(ecx & bit_OSXSAVE) || !(ecx & bit_AVX))
		return features;
	unsigned xcr0Low = 0, xcr0High = 0;
	__asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
	if ((xcr0Low & 0x6) != 0x6)
		return features;
	if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_AVX2))
		features |= kCpuAvx2;
	return features;
}

#else

uint32_t DetectCpuFeatures()
{
	return 0; // the NEON level needs nothing beyond the baseline
}

#endif

const RowKernels& FastestRunnable()
{
	const uint32_t features = DetectCpuFeatures();
	const RowKernels* fastest = &kCRowKernels;
	for (const RowKernels* kernels : kBuiltKernels)
		if ((kernels->needs & features) == kernels->needs)
			fastest = kernels;
	return *fastest;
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
	return (kernels.needs & DetectCpuFeatures()) == kernels.needs;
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
