// The sRGB transfer curve, both ways: what the reference engine's colour
// steps and the demo's synthetic scenes agree on, written once.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace refengine {

// Linear light (0 to 1) of an sRGB-encoded value (0 to 1).
inline double SrgbToLinear(double encoded)
{
	return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// The sRGB-encoded value (0 to 1) of linear light (0 to 1).
inline double LinearToSrgb(double linear)
{
	return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

// The 8-bit code of linear light: encoded, clamped to 0 to 1, rounded.
inline uint8_t LinearToSrgb8(double linear)
{
	return static_cast<uint8_t>(std::lround(std::clamp(LinearToSrgb(linear), 0.0, 1.0) * 255.0));
}

} // namespace refengine
