// The in-place image flip written the slow, obvious way: one byte swap at
// a time in the documented order, each skipped when either byte lies at
// or past bufSize. Tests and benchmarks hold the library's flip to it;
// it never goes into the library.
#pragma once

#include <cstdint>
#include <utility>

#include "resourcepool/JpegClient.h"

namespace rptest {

inline void FlipMirrorReference(const FlipMirrorInfo& info)
{
	// Wide enough that no offset of any 32-bit geometry can wrap.
	typedef unsigned __int128 Offset;

	if (!info.flipMirror || !info.addr)
		return;
	uint8_t* const buf = static_cast<uint8_t*>(info.addr);
	const Offset size = info.bufSize;
	const Offset width = info.width;
	const Offset height = info.height;
	const Offset stride = info.stride ? Offset{ info.stride } : (width + 63) & ~Offset{ 63 };
	const Offset scanline = info.scanline ? info.scanline : info.height;
	const Offset chroma = stride * scanline;

	auto swap = [&](Offset a, Offset b) {
		if (a < size && b < size)
			std::swap(buf[static_cast<uint64_t>(a)], buf[static_cast<uint64_t>(b)]);
	};

	if (info.rotation == 0 || info.rotation == 180) {
		for (Offset y = 0; y < height; ++y)
			for (Offset k = 0; k < width / 2; ++k)
				swap(y * stride + k, y * stride + width - 1 - k);
		for (Offset c = 0; c < height / 2; ++c) {
			const Offset row = chroma + c * stride;
			for (Offset j = 0; j < width / 2; j += 2) {
				swap(row + j, row + width - 2 - j);
				swap(row + j + 1, row + width - 1 - j);
			}
		}
	} else {
		for (Offset x = 0; x < width; ++x)
			for (Offset r = 0; r < height / 2; ++r)
				swap(r * stride + x, (height - 1 - r) * stride + x);
		if (height >= 4)
			for (Offset x = 0; x < width; ++x)
				for (Offset r = 0; r < height / 4; ++r)
					swap(chroma + r * stride + x,
					     chroma + (height / 2 - 1 - r) * stride + x);
	}
}

} // namespace rptest
