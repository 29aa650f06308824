// Bayer frame to planar 4:2:0 in bands of rows: each band's rows (and the
// row above and below it that the demosaic reads) are unpacked, demosaiced
// and converted while they are in cache, and the bands are shared out on a
// BandPool. The result is the same whatever the band size or the number
// of threads: every output row is computed from the same input rows.
#pragma once

#include <cstdint>
#include <vector>

#include "BandPool.h"
#include "Formats.h"
#include "Yuv.h"

namespace refengine {

// The working rows of one slot of the pool, kept from one request to the
// next.
struct BandBuffers {
	std::vector<uint16_t> samples;     // the band's Bayer rows, unpacked
	std::vector<const uint16_t*> rows; // image row -> its unpacked samples
	std::vector<uint8_t> argb;         // the band's demosaiced rows
};

// Rows per band for `width`-wide frames: an even number whose working rows
// stay within a core's cache.
int32_t BandRows(int32_t width);

// Demosaics the Bayer image `src` (`bits` significant bits, even width and
// height) into `*out` (reshaped to its size), in bands of `bandRows` rows
// (even) on `pool`. `*slots` holds a BandBuffers per pool slot, grown as
// needed. Throws std::bad_alloc only while growing memory, before any band
// runs.
void BayerToPlanar420(const Image& src, int bits, int32_t bandRows, BandPool& pool,
		      std::vector<BandBuffers>* slots, Planar420* out);

} // namespace refengine
