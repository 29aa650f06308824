/*
 * Widens packed Bayer samples to 16-bit words, with UnpackPlane walking the rows and UnpackRow
 * choosing the bit layout for each. Every sample is computed from its own group of bytes, so
 * nothing carries over between pixels or rows. A layout that is not one of the four Bayer ones
 * gives rows of zeros.
 */
#include "Unpack.h"

#include <cstddef>
#include <cstring>

namespace refengine {
namespace {

// Pixels of a group whose low bits share the group's last bytes: the high
// eight bits come first, one byte per pixel.
void UnpackRaw10(const uint8_t* src, int32_t width, uint16_t* dst)
{
	for (int32_t x = 0; x < width; x++) {
		// For x = 5 the group starts at byte 5 and i is 1, so the low bits are bits 2 and 3 of
		// byte 9. A row of 6 samples therefore still reads all 10 bytes of its two groups.
		const uint8_t* group = src + static_cast<ptrdiff_t>(x / 4) * 5;
		int i = x % 4;
		dst[x] = static_cast<uint16_t>((group[i] << 2) | ((group[4] >> (2 * i)) & 0x3));
	}
}

void UnpackRaw12(const uint8_t* src, int32_t width, uint16_t* dst)
{
	for (int32_t x = 0; x < width; x++) {
		const uint8_t* group = src + static_cast<ptrdiff_t>(x / 2) * 3;
		int i = x % 2;
		dst[x] = static_cast<uint16_t>((group[i] << 4) | ((group[2] >> (4 * i)) & 0xf));
	}
}

void UnpackRaw14(const uint8_t* src, int32_t width, uint16_t* dst)
{
	for (int32_t x = 0; x < width; x++) {
		const uint8_t* group = src + static_cast<ptrdiff_t>(x / 4) * 7;
		int i = x % 4;
		// The three bytes form one 24-bit word because a sample's six low bits can cross a byte:
		// for i = 2 they are bits 12 to 17, from group[5] and group[6].
		uint32_t low = group[4] | (group[5] << 8) | (group[6] << 16);
		dst[x] = static_cast<uint16_t>((group[i] << 6) | ((low >> (6 * i)) & 0x3f));
	}
}

void UnpackRaw16(const uint8_t* src, int32_t width, uint16_t* dst)
{
	for (int32_t x = 0; x < width; x++) {
		const uint8_t* pixel = src + 2 * static_cast<ptrdiff_t>(x);
		dst[x] = static_cast<uint16_t>(pixel[0] | (pixel[1] << 8));
	}
}

} // namespace

void UnpackRow(Layout layout, const uint8_t* src, int32_t width, uint16_t* dst)
{
	switch (layout) {
	case Layout::Raw10:
		UnpackRaw10(src, width, dst);
		break;
	case Layout::Raw12:
		UnpackRaw12(src, width, dst);
		break;
	case Layout::Raw14:
		UnpackRaw14(src, width, dst);
		break;
	case Layout::Raw16:
		UnpackRaw16(src, width, dst);
		break;
	default:
		std::memset(dst, 0, static_cast<size_t>(width) * sizeof(uint16_t));
		break;
	}
}

void UnpackPlane(const Image& src, uint16_t* dst, size_t dstStride)
{
	for (int32_t y = 0; y < src.height; y++)
		UnpackRow(src.layout, src.data + y * src.stride, src.width, dst + y * dstStride);
}

} // namespace refengine
