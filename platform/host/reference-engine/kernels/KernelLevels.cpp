#include <atomic>

#include "KernelLevels.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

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

#if defined(__x86_64__)

// Asked of the CPU itself: no state filled by a constructor at load.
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
	if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) || !(ebx & bit_AVX2))
		return features;
	features |= kCpuAvx2;
	// AVX-512 needs the OS to save the mask and upper vector registers
	// too (XCR0 bits 5 to 7).
	const unsigned avx512 = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
	if ((xcr0Low & 0xe0) == 0xe0 && (ebx & avx512) == avx512 && (ecx & bit_AVX512VBMI))
		features |= kCpuAvx512;
	return features;
}

#else

uint32_t DetectCpuFeatures()
{
	return 0; // the NEON level needs nothing beyond the baseline
}

#endif

const EngineKernels* FastestRunnable()
{
	const uint32_t features = DetectCpuFeatures();
	const EngineKernels* fastest = &kCKernels;
	for (const EngineKernels* kernels : kBuiltKernels)
		if ((kernels->needs & features) == kernels->needs)
			fastest = kernels;
	return fastest;
}

} // namespace

const EngineKernels* const* BuiltKernels(size_t* count)
{
	*count = sizeof(kBuiltKernels) / sizeof(kBuiltKernels[0]);
	return kBuiltKernels;
}

bool CpuRuns(const EngineKernels& kernels)
{
	return (kernels.needs & DetectCpuFeatures()) == kernels.needs;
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
