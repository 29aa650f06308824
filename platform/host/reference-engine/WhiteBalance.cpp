#include "WhiteBalance.h"

#include <algorithm>

#include "kernels/WhiteBalanceKernels.h"

namespace refengine {
namespace {

// About a quarter of a core's second-level cache for a band's BGRA words:
// the gains and the conversion back find them there.
constexpr size_t kBandBytes = size_t{ 128 } * 1024;

// Rows [y0, y1) of band `band`.
struct BandSpan {
	int32_t y0, rows;
};

BandSpan SpanOf(int band, int32_t bandRows, int32_t height)
{
	const int32_t y0 = band * bandRows;
	return { y0, std::min(height, y0 + bandRows) - y0 };
}

int BandCount(int32_t height, int32_t bandRows)
{
	return static_cast<int>((height + bandRows - 1) / bandRows);
}

// The image to BGRA words, one band at a time.
struct ToArgbWork {
	const Planar420& image;
	int32_t bandRows;
	uint8_t* argb;

	void operator()(int band, int) const noexcept
	{
		const BandSpan span = SpanOf(band, bandRows, image.height);
		const size_t stride = static_cast<size_t>(image.width) * 4;
		YuvRowsToArgb(image, span.y0, span.rows,
			      argb + static_cast<size_t>(span.y0) * stride, stride);
	}
};

// The gains applied to a band's words, and the band converted back while
// it is in cache.
struct ApplyWork {
	const kernels::WhiteGainCodes& codes;
	int32_t bandRows;
	uint8_t* argb;
	Planar420& image;

	void operator()(int band, int) const noexcept
	{
		const BandSpan span = SpanOf(band, bandRows, image.height);
		const size_t stride = static_cast<size_t>(image.width) * 4;
		uint8_t* words = argb + static_cast<size_t>(span.y0) * stride;
		kernels::ApplyGainCodes(codes, words,
					static_cast<size_t>(image.width) *
						static_cast<size_t>(span.rows));
		ArgbRowsToYuv(words, stride, span.y0, span.rows, &image);
	}
};

} // namespace

int32_t WhiteBalanceBandRows(int32_t width)
{
	const size_t perRow = static_cast<size_t>(std::max(width, 1)) * 4;
	const size_t rows = kBandBytes / perRow;
	return static_cast<int32_t>(std::max<size_t>(2, rows & ~size_t{ 1 }));
}

void BalanceWhite(Planar420* image, int32_t bandRows, BandPool& pool, WhiteBalanceScratch* scratch)
{
	bandRows = std::max<int32_t>(2, bandRows & ~1);
	const size_t pixels = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
	if (scratch->argb.size() < pixels * 4)
		scratch->argb.resize(pixels * 4);
	uint8_t* argb = scratch->argb.data();
	const int bands = BandCount(image->height, bandRows);

	ToArgbWork toArgb{ *image, bandRows, argb };
	pool.Run(bands, toArgb);
	const kernels::WhiteGainCodes codes =
		kernels::GainCodesOf(kernels::EstimateWhiteGains(argb, pixels, &scratch->nearGreys));
	ApplyWork apply{ codes, bandRows, argb, *image };
	pool.Run(bands, apply);
}

} // namespace refengine
