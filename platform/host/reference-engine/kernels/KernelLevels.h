// The vector levels' kernel tables, one per source file; each file is
// compiled for its own instruction set.
#pragma once

#include "RowKernels.h"

namespace refengine {
namespace kernels {

#if defined(__x86_64__)
extern const EngineKernels kSsse3Kernels;
extern const EngineKernels kAvx2Kernels;
extern const EngineKernels kAvx512Kernels;
#elif defined(__aarch64__) && defined(__ARM_NEON)
extern const EngineKernels kNeonKernels;
#endif

} // namespace kernels
} // namespace refengine
