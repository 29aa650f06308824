// The vector levels of the flip's row kernels, one file each, for the
// table in FlipMirrorRows.cpp. Each is a constant: nothing runs to set it up.
#pragma once

#include "FlipMirrorRows.h"

namespace flipmirror {

#if defined(__x86_64__)
extern const RowKernels kSse2RowKernels;
extern const RowKernels kSsse3RowKernels;
extern const RowKernels kAvx2RowKernels;
#elif defined(__aarch64__) && defined(__ARM_NEON)
extern const RowKernels kNeonRowKernels;
#endif

} // namespace flipmirror
