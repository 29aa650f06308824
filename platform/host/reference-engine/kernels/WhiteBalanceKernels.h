// The ML AWB session's illuminant estimate, on 8-bit sRGB-encoded BGRA
// words (libyuv's "ARGB"): the grey world of the whole image, refined over
// the pixels that the current gains make nearly neutral, with a tolerance
// that narrows as it goes (so a scene full of colour no longer pulls its
// greys off neutral). Twice: as defined, one pass over the image per
// refinement, and fused, which reads the image two or three times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace refengine {
namespace kernels {

// Linear-light gains of red and blue relative to green (green keeps 1).
struct WhiteGains {
	double red = 1.0;
	double blue = 1.0;
};

// Ten passes over the `pixels` words at `argb`, as the estimate reads.
// With no usable pixel the gains stay 1.
WhiteGains EstimateWhiteGains_Reference(const uint8_t* argb, size_t pixels);

// The same estimate from one pass for the grey world and one that counts
// the near-grey colours into a table; each refinement then reads the table,
// not the image. A refinement whose gains have moved out of the table's
// reach counts the table again around them (one more pass). Each
// refinement takes exactly the pixels the reference takes; only the order
// in which their linear values are summed differs, so the gains agree
// with the reference's to about 1e-12 of their value (and the balanced
// pixels are the same unless a gain falls that close to a rounding edge).
// The table's cells are `*cells`, kept by the caller from one estimate to
// the next: it allocates only when a table needs more cells than any
// before. May throw std::bad_alloc (the table, at most 5.8 MB).
WhiteGains EstimateWhiteGains(const uint8_t* argb, size_t pixels, std::vector<uint32_t>* cells);
// As above with a table of its own.
WhiteGains EstimateWhiteGains(const uint8_t* argb, size_t pixels);

// The codes of blue, green and red (BGRA order) with `gains` applied in
// linear light: worked out once, then applied to any number of words.
struct WhiteGainCodes {
	uint8_t channels[3][256];
};
WhiteGainCodes GainCodesOf(const WhiteGains& gains);

// Every word's blue, green and red through `codes`; alpha stays.
void ApplyGainCodes(const WhiteGainCodes& codes, uint8_t* argb, size_t pixels);

// Scales red and blue of every word in linear light by `gains`
// (clamped to the brightest code) and encodes them again; green and alpha
// stay. GainCodesOf, then ApplyGainCodes.
void ApplyWhiteGains(const WhiteGains& gains, uint8_t* argb, size_t pixels);

} // namespace kernels
} // namespace refengine
