// A scene like a photograph, for the reference engine's benchmarks: a sky
// graded to the horizon, a soft sun, buildings with sharp edges and rows of
// windows, textured ground, and mild sensor noise. A JPEG of it at the
// engine's quality is the size of a camera picture's (about 1.5 bits a
// pixel), not a noise frame's (7 or more) or a flat fill's (almost none).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace photoscene {

struct Rgb {
	double r, g, b; // linear light, 0 to 1
};

inline double Smooth(double edge0, double edge1, double x)
{
	double t = (x - edge0) / (edge1 - edge0);
	t = t < 0 ? 0 : (t > 1 ? 1 : t);
	return t * t * (3 - 2 * t);
}

// The scene at (u, v) in [0, 1) x [0, 1), independent of the frame's size.
inline Rgb SceneAt(double u, double v)
{
	const double horizon = 0.55 + 0.04 * std::sin(u * 6.0);
	Rgb c;
	if (v < horizon) { // sky, lighter towards the horizon, and a soft sun
		const double t = v / horizon;
		c = { 0.18 + 0.45 * t, 0.32 + 0.40 * t, 0.75 + 0.15 * t };
		const double du = u - 0.78, dv = v - 0.18;
		const double sun = 1.0 - Smooth(0.03, 0.06, std::sqrt(du * du + dv * dv));
		c = { c.r + sun * (1.0 - c.r), c.g + sun * (0.95 - c.g), c.b + sun * (0.8 - c.b) };
	} else { // ground: two scales of texture
		const double t = (v - horizon) / (1.0 - horizon);
		const double grain = 0.5 + 0.25 * std::sin(u * 180.0 + 7.0 * std::sin(v * 40.0)) +
				     0.25 * std::sin(v * 260.0 + 5.0 * std::sin(u * 55.0));
		const double shade = 0.6 + 0.4 * t;
		c = { (0.20 + 0.10 * grain) * shade, (0.28 + 0.12 * grain) * shade,
		      (0.10 + 0.05 * grain) * shade };
	}
	// Buildings: flat walls with sharp edges and lit windows.
	static const double kBuildings[][4] = {
		// left, right, top, shade
		{ 0.06, 0.20, 0.30, 0.35 },
		{ 0.24, 0.33, 0.42, 0.55 },
		{ 0.40, 0.58, 0.22, 0.25 },
	};
	for (const auto& b : kBuildings) {
		if (u < b[0] || u >= b[1] || v < b[2] || v >= horizon + 0.05)
			continue;
		const double wall = b[3];
		c = { wall * 0.9, wall * 0.85, wall * 0.8 };
		const double wu = std::fmod((u - b[0]) * 90.0, 1.0),
			     wv = std::fmod((v - b[2]) * 70.0, 1.0);
		if (wu > 0.3 && wu < 0.75 && wv > 0.25 && wv < 0.7)
			c = { 0.85, 0.75, 0.45 };
	}
	return c;
}

// 10-bit RGGB samples of a width x height frame (even sizes), with noise of
// about one percent of full scale.
inline std::vector<uint16_t> MakeBayer10(int32_t width, int32_t height)
{
	std::vector<uint16_t> samples(static_cast<size_t>(width) * height);
	uint32_t state = 12345;
	auto noise = [&state] { // the sum of two uniforms: a soft bell, -1 to 1
		state = state * 1664525u + 1013904223u;
		const double a = (state >> 8) / 16777216.0;
		state = state * 1664525u + 1013904223u;
		const double b = (state >> 8) / 16777216.0;
		return a + b - 1.0;
	};
	for (int32_t y = 0; y < height; y++) {
		for (int32_t x = 0; x < width; x++) {
			const Rgb c = SceneAt((x + 0.5) / width, (y + 0.5) / height);
			const bool redRow = (y & 1) == 0, redCol = (x & 1) == 0;
			const double value = redRow ? (redCol ? c.r : c.g) : (redCol ? c.g : c.b);
			double code = value * 1023.0 + 10.0 * noise();
			code = code < 0 ? 0 : (code > 1023 ? 1023 : code);
			samples[static_cast<size_t>(y) * width + x] =
				static_cast<uint16_t>(code + 0.5);
		}
	}
	return samples;
}

// MIPI RAW10: per four pixels their eight high bits, then one byte of the
// four pairs of low bits; rows of width / 4 * 5 bytes (width a multiple of 4).
inline std::vector<uint8_t> PackRaw10(const std::vector<uint16_t>& samples, int32_t width, int32_t height)
{
	const size_t stride = static_cast<size_t>(width) / 4 * 5;
	std::vector<uint8_t> packed(stride * height);
	for (int32_t y = 0; y < height; y++) {
		const uint16_t* in = samples.data() + static_cast<size_t>(y) * width;
		uint8_t* out = packed.data() + static_cast<size_t>(y) * stride;
		for (int32_t x = 0; x < width; x += 4, in += 4, out += 5) {
			uint8_t low = 0;
			for (int i = 0; i < 4; i++) {
				out[i] = static_cast<uint8_t>(in[i] >> 2);
				low |= static_cast<uint8_t>((in[i] & 3) << (2 * i));
			}
			out[4] = low;
		}
	}
	return packed;
}

} // namespace photoscene
