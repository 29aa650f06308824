// The ML AWB session's white balance: the illuminant is estimated from the
// pixels that are near grey under it, and red and blue are scaled in
// linear light so that those pixels come out neutral.
#pragma once

#include "Yuv.h"

namespace refengine {

// Linear-light gains of red and blue relative to green (green keeps 1).
struct WhiteGains {
	double red = 1.0;
	double blue = 1.0;
};

// The illuminant of an 8-bit sRGB-encoded BGRA image (libyuv's "ARGB"),
// as the gains that neutralise it. Starts from the grey world of the whole
// image and refines it over the pixels that the current gains make nearly
// neutral, with a tolerance that narrows as it goes: a scene full of
// colour then no longer pulls its greys off neutral. With no usable pixel
// the gains stay 1.
WhiteGains EstimateWhiteGains(const uint8_t* argb, size_t pixels);

// Estimates the gains of `image` and applies them.
void BalanceWhite(Planar420* image);

} // namespace refengine
