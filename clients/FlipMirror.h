// The in-place mirror behind JpegClient::FlipMirror.
#pragma once

#include "flip/FlipMirrorRows.h"
#include "resourcepool/JpegClient.h"

namespace jpegclient {

// Mirrors the semi-planar YUV 4:2:0 image that `info` describes in place:
// left-to-right for rotation 0 and 180, top-to-bottom for any other
// rotation. The image is exactly what swapping byte by byte in the
// documented order gives, where a swap with a byte at or past `bufSize`
// is skipped. Always 0; a null `info` or `addr` changes nothing.
// The row kernels are chosen at the first call that mirrors.
int FlipMirror(FlipMirrorInfo* info);

// What FlipMirror does to the image once it has logged and found a
// non-zero flipMirror byte and an address, with the row kernels given:
// lets tests and benchmarks run every kernel level.
void MirrorImage(const FlipMirrorInfo& info, const flipmirror::RowKernels& kernels);

} // namespace jpegclient
