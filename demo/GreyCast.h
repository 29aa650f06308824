// How far from neutral an image's greys are: what the ML AWB step measures
// and reports, on the test scene's grey patches or, for an image of
// unknown content, on its nearly grey pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "Scene.h"

namespace demo {

// Mean sRGB-encoded colour (0 to 255 per channel).
struct MeanColour {
	double r = 0, g = 0, b = 0;
	size_t pixels = 0;

	// The largest of the three minus the smallest: 0 is neutral.
	double Spread() const;
};

// The mean colour of a region of an NV21 image with `width`-byte rows,
// read as full-range BT.601.
MeanColour MeanOfRegion(const uint8_t* nv21, int32_t width, int32_t height, const Region& region);

// The largest spread among the regions.
double WorstSpread(const uint8_t* nv21, int32_t width, int32_t height,
		   const std::vector<Region>& regions);

// The mean colour of the pixels whose chroma is small against their luma
// (a colour cast keeps greys among them); none counted when there are none.
MeanColour MeanOfNearGreys(const uint8_t* nv21, int32_t width, int32_t height);

} // namespace demo
