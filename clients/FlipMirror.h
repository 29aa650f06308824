// The in-place mirror behind JpegClient::FlipMirror.
#pragma once

#include "resourcepool/JpegClient.h"

namespace jpegclient {

// Mirrors the semi-planar YUV 4:2:0 image that `info` describes in place:
// left-to-right for rotation 0 and 180, top-to-bottom for any other
// rotation. The image is exactly what swapping byte by byte in the
// documented order gives, where a swap with a byte at or past `bufSize`
// is skipped. Always 0; a null `info` or `addr` changes nothing.
int FlipMirror(FlipMirrorInfo* info);

} // namespace jpegclient
