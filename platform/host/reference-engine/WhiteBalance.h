// The ML AWB session's white balance: the illuminant is estimated from the
// pixels that are near grey under it, and red and blue are scaled in
// linear light so that those pixels come out neutral.
#pragma once

#include <cstdint>
#include <vector>

#include "BandPool.h"
#include "Yuv.h"

namespace refengine {

// The white balance's working memory, kept from one request to the next:
// grown to the largest image it has served, never shrunk.
struct WhiteBalanceScratch {
	std::vector<uint8_t> argb; // the whole image as BGRA words
	// The estimate's table of near-grey colours; its size follows the
	// gains (at most 5.8 MB), so it too grows to the largest it has held.
	std::vector<uint32_t> nearGreys;
};

// Rows per band of the conversions for `width`-wide images: an even
// number whose BGRA words stay within a core's cache.
int32_t WhiteBalanceBandRows(int32_t width);

// Estimates the illuminant of `image` as linear-light gains of red and
// blue, and applies them. The estimate reads the whole image; the
// conversions to BGRA and back, and the gains, run in bands of `bandRows`
// rows (even) on `pool`. The result is the same bytes whatever the band
// height or the number of threads. Throws std::bad_alloc only while growing
// `*scratch`, before `image` is changed.
void BalanceWhite(Planar420* image, int32_t bandRows, BandPool& pool, WhiteBalanceScratch* scratch);

} // namespace refengine
