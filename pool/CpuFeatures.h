// What the CPU runs of the vector levels that kernels are built for here
// (the in-place flip's, the host reference engine's), beyond the target's
// baseline, and the fastest of a kernel family's levels that it runs.
// Asked of the CPU itself each time: no state filled by a constructor at
// load (as the compiler's own CPU model is), and the same answer in every
// loaded copy whatever its symbol visibility. Everything here is local to
// each file that includes it, so that nothing of it built for one level is
// shared with code built for another.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace rp {
namespace {

// What a level needs of the CPU beyond the target's baseline.
enum CpuFeature : uint32_t {
	kCpuSsse3 = 1u << 0,
	kCpuAvx2 = 1u << 1,
	kCpuAvx512 = 1u << 2, // F, BW, VL and VBMI
};

#if defined(__x86_64__)

inline uint32_t DetectCpuFeatures()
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

inline uint32_t DetectCpuFeatures()
{
	return 0; // the NEON level needs nothing beyond the baseline
}

#endif

// Whether the CPU runs a level that needs `needs` (CpuFeature bits).
inline bool CpuRunsLevel(uint32_t needs)
{
	return (needs & DetectCpuFeatures()) == needs;
}

// The last of the `count` levels at `built` (plainest first, the first
// needing nothing) whose needs the CPU meets.
template <class Kernels>
const Kernels* FastestRunnableOf(const Kernels* const* built, size_t count)
{
	const uint32_t features = DetectCpuFeatures();
	const Kernels* fastest = built[0];
	for (size_t i = 1; i < count; i++)
		if ((built[i]->needs & features) == built[i]->needs)
			fastest = built[i];
	return fastest;
}

} // namespace
} // namespace rp
