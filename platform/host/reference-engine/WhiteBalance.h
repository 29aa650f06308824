// The ML AWB session's white balance: the illuminant is estimated from the
// pixels that are near grey under it, and red and blue are scaled in
// linear light so that those pixels come out neutral.
#pragma once

#include "Yuv.h"

namespace refengine {

// Estimates the illuminant of `image` as linear-light gains of red and
// blue, and applies them.
void BalanceWhite(Planar420* image);

} // namespace refengine
