#include "WhiteBalance.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <libyuv/convert_argb.h>

#include "refengine/Srgb.h"

namespace refengine {
namespace {

constexpr double kMinGain = 0.25;
constexpr double kMaxGain = 4.0;
// Darker pixels (encoded green) are mostly quantisation: their colour says
// little about the light.
constexpr int kDarkest = 16;
// A channel at or above this may be clipped and no longer shows the light.
constexpr int kBrightest = 250;
// How far red and blue may stray from green, as a ratio after the current
// gains, for a pixel to count as grey: wide at first, since the first
// gains are the whole scene's grey world, then narrower as they improve.
constexpr double kTolerances[] = { 0.50, 0.40, 0.30, 0.22, 0.16, 0.12, 0.09, 0.07, 0.07 };

const std::array<double, 256>& LinearOf()
{
	static const std::array<double, 256> table = [] {
		std::array<double, 256> t{};
		for (int v = 0; v < 256; v++)
			t[v] = SrgbToLinear(v / 255.0);
		return t;
	}();
	return table;
}

// Linear-light gains of red and blue relative to green (green keeps 1).
struct WhiteGains {
	double red = 1.0;
	double blue = 1.0;
};

// Linear-light channel sums of the pixels taken.
struct ChannelSums {
	double red = 0, green = 0, blue = 0;
	size_t count = 0;
};

bool Usable(const uint8_t* bgra)
{
	return bgra[1] >= kDarkest && std::max({ bgra[0], bgra[1], bgra[2] }) < kBrightest;
}

bool WithinTolerance(double ratio, double tolerance)
{
	return ratio <= 1.0 + tolerance && ratio * (1.0 + tolerance) >= 1.0;
}

// The usable pixels whose red and blue, scaled by `gains`, lie within
// `tolerance` of green; every usable pixel when `tolerance` is negative.
ChannelSums SumsOfGreys(const uint8_t* argb, size_t pixels, const WhiteGains& gains, double tolerance)
{
	const std::array<double, 256>& linear = LinearOf();
	ChannelSums sums;
	for (size_t i = 0; i < pixels; i++) {
		const uint8_t* bgra = argb + 4 * i;
		if (!Usable(bgra))
			continue;
		double blue = linear[bgra[0]], green = linear[bgra[1]], red = linear[bgra[2]];
		if (tolerance >= 0 && !(WithinTolerance(red * gains.red / green, tolerance) &&
					WithinTolerance(blue * gains.blue / green, tolerance)))
			continue;
		sums.red += red;
		sums.green += green;
		sums.blue += blue;
		sums.count++;
	}
	return sums;
}

// The gray world of the pixels summed; false when they cannot give one.
bool GainsOf(const ChannelSums& sums, WhiteGains* gains)
{
	if (sums.count == 0 || sums.red <= 0 || sums.blue <= 0)
		return false;
	gains->red = std::clamp(sums.green / sums.red, kMinGain, kMaxGain);
	gains->blue = std::clamp(sums.green / sums.blue, kMinGain, kMaxGain);
	return true;
}

// The illuminant of an 8-bit sRGB-encoded BGRA image (libyuv's "ARGB"),
// as the gains that neutralise it. Starts from the grey world of the whole
// image and refines it over the pixels that the current gains make nearly
// neutral, with a tolerance that narrows as it goes: a scene full of
// colour then no longer pulls its greys off neutral. With no usable pixel
// the gains stay 1.
WhiteGains EstimateWhiteGains(const uint8_t* argb, size_t pixels)
{
	WhiteGains gains;
	if (!GainsOf(SumsOfGreys(argb, pixels, gains, -1.0), &gains))
		return gains;
	for (double tolerance : kTolerances)
		if (!GainsOf(SumsOfGreys(argb, pixels, gains, tolerance), &gains))
			break; // nothing is that close to grey: keep the last estimate
	return gains;
}

} // namespace

void BalanceWhite(Planar420* image)
{
	const int32_t w = image->width;
	const int32_t h = image->height;
	std::vector<uint8_t> argb(static_cast<size_t>(w) * h * 4);
	libyuv::J420ToARGB(image->y.data(), w, image->u.data(), image->ChromaWidth(),
			   image->v.data(), image->ChromaWidth(), argb.data(), w * 4, w, h);

	const WhiteGains gains = EstimateWhiteGains(argb.data(), argb.size() / 4);
	const std::array<double, 256>& linear = LinearOf();
	const double channelGains[3] = { gains.blue, 1.0, gains.red }; // BGRA order
	uint8_t tables[3][256];
	for (int c = 0; c < 3; c++)
		for (int v = 0; v < 256; v++)
			tables[c][v] = LinearToSrgb8(std::min(1.0, linear[v] * channelGains[c]));
	for (size_t i = 0; i < argb.size(); i += 4)
		for (int c = 0; c < 3; c++)
			argb[i + c] = tables[c][argb[i + c]];

	*image = ArgbToYuv(argb.data(), w, h);
}

} // namespace refengine
