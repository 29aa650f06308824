#include "BayerBands.h"

#include <algorithm>

#include "Demosaic.h"
#include "Unpack.h"

namespace refengine {
namespace {

// About half a core's second-level cache for a band's samples and its
// demosaiced words.
constexpr size_t kBandBytes = size_t{ 384 } * 1024;

void Grow(BandBuffers* buffers, int32_t width, int32_t height, int32_t bandRows)
{
	const size_t w = static_cast<size_t>(width);
	// The band's rows and the one above and below it.
	const size_t sampleCount = w * static_cast<size_t>(bandRows + 2);
	if (buffers->samples.size() < sampleCount)
		buffers->samples.resize(sampleCount);
	if (buffers->rows.size() < static_cast<size_t>(height))
		buffers->rows.resize(static_cast<size_t>(height));
	const size_t argbBytes = w * 4 * static_cast<size_t>(bandRows);
	if (buffers->argb.size() < argbBytes)
		buffers->argb.resize(argbBytes);
}

// One band: output rows [y0, y1). Allocates nothing and throws nothing:
// every buffer is grown before the bands run.
struct BandWork {
	const Image& src;
	int bits;
	int32_t bandRows;
	std::vector<BandBuffers>& slots;
	Planar420& out;

	void operator()(int band, int slot) const noexcept
	{
		BandBuffers& buffers = slots[static_cast<size_t>(slot)];
		const int32_t height = src.height;
		const int32_t y0 = band * bandRows;
		const int32_t y1 = std::min(height, y0 + bandRows);
		// The rows the demosaic reads: one above and one below the band,
		// the mirrored ones at the frame's edges being inside it.
		const int32_t first = std::max(0, y0 - 1);
		const int32_t last = std::min(height - 1, y1);
		const size_t width = static_cast<size_t>(src.width);
		for (int32_t y = first; y <= last; y++) {
			uint16_t* row = buffers.samples.data() + static_cast<size_t>(y - first) * width;
			UnpackRow(src.layout, src.data + static_cast<size_t>(y) * src.stride,
				  src.width, row);
			buffers.rows[static_cast<size_t>(y)] = row;
		}
		const size_t argbStride = width * 4;
		DemosaicRows(buffers.rows.data(), src.width, height, bits, y0, y1,
			     buffers.argb.data(), argbStride);
		ArgbRowsToYuv(buffers.argb.data(), argbStride, y0, y1 - y0, &out);
	}
};

} // namespace

int32_t BandRows(int32_t width)
{
	const size_t perRow = static_cast<size_t>(std::max(width, 1)) * (4 + 2);
	const size_t rows = kBandBytes / perRow;
	return static_cast<int32_t>(std::max<size_t>(2, rows & ~size_t{ 1 }));
}

void BayerToPlanar420(const Image& src, int bits, int32_t bandRows, BandPool& pool,
		      std::vector<BandBuffers>* slots, Planar420* out)
{
	bandRows = std::max<int32_t>(2, bandRows & ~1);
	out->Reshape(src.width, src.height);
	if (slots->size() < static_cast<size_t>(pool.Slots()))
		slots->resize(static_cast<size_t>(pool.Slots()));
	for (BandBuffers& buffers : *slots)
		Grow(&buffers, src.width, src.height, bandRows);
	const int bands = static_cast<int>((src.height + bandRows - 1) / bandRows);
	BandWork work{ src, bits, bandRows, *slots, *out };
	pool.Run(bands, work);
}

} // namespace refengine
