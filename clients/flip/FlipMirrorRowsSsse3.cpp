// The SSSE3 level: 16 bytes from each end of a block per vector, reversed
// by one byte shuffle. Compiled for SSSE3 function by function, so the rest
// of the library still runs on any x86-64 CPU.
#if defined(__x86_64__)

#define RP_FLIP_TARGET __attribute__((target("ssse3")))
#include "FlipMirrorRowLoops.h"
#include "FlipMirrorRowLevels.h"
#include "FlipMirrorSsse3Vectors.h"

namespace flipmirror {

namespace {
typedef RowLoops<Ssse3Bytes, Ssse3Pairs, Ssse3Vec> Ssse3Loops;
} // namespace

const RowKernels kSsse3RowKernels = { "SSSE3", kCpuSsse3, Ssse3Loops::ReverseRow,
				      Ssse3Loops::SwapReversedPairs, Ssse3Loops::SwapRows };

} // namespace flipmirror

#endif
