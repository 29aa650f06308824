// The Bayer frame in bands of rows on a pool of threads: the same bytes as
// the whole frame unpacked, demosaiced and converted in one go, whatever
// the number of threads, the band height or the packing, and with two
// requests sharing the pool at once. ML AWB's conversions and gains in
// bands give the bytes of the whole-frame white balance.
#include <gtest/gtest.h>

#include <libyuv/convert_argb.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "BandPool.h"
#include "BayerBands.h"
#include "Demosaic.h"
#include "RefTestSupport.h"
#include "Unpack.h"
#include "WhiteBalance.h"
#include "Yuv.h"
#include "kernels/WhiteBalanceKernels.h"

namespace {

using refengine::BandBuffers;
using refengine::BandPool;
using refengine::Layout;
using refengine::Planar420;

struct Frame {
	Layout layout;
	int bits;
	int32_t width, height;
	std::vector<uint8_t> packed;

	refengine::Image Image() const
	{
		refengine::Image image;
		image.layout = layout;
		image.width = width;
		image.height = height;
		image.data = const_cast<uint8_t*>(packed.data());
		image.size = packed.size();
		image.stride = packed.size() / static_cast<size_t>(height);
		return image;
	}
};

// Noise over the full range of the depth, so that every demosaic case and
// the clamp above the largest value are seen; rows padded by 3 bytes.
Frame MakeFrame(Layout layout, int bits, int32_t width, int32_t height, unsigned seed)
{
	std::mt19937 random(seed);
	std::vector<uint16_t> samples(static_cast<size_t>(width) * height);
	const int packedBits = layout == Layout::Raw16 ? 16 : bits;
	for (uint16_t& s : samples)
		s = static_cast<uint16_t>(random() & ((1u << packedBits) - 1));
	const size_t stride = refengine::MinRowBytes(layout, width) + 3;
	return { layout, bits, width, height,
		 reftest::PackBayer(samples, width, height, packedBits, stride) };
}

// Today's whole-frame path: the oracle.
Planar420 WholeFrame(const Frame& frame)
{
	const refengine::Image image = frame.Image();
	std::vector<uint16_t> samples(static_cast<size_t>(frame.width) * frame.height);
	refengine::UnpackPlane(image, samples.data(), static_cast<size_t>(frame.width));
	std::vector<uint8_t> argb(samples.size() * 4);
	refengine::DemosaicToArgb(samples.data(), frame.width, frame.height, frame.bits, argb.data());
	return refengine::ArgbToYuv(argb.data(), frame.width, frame.height);
}

Planar420 Banded(const Frame& frame, int32_t bandRows, BandPool& pool, std::vector<BandBuffers>* slots)
{
	Planar420 out;
	refengine::BayerToPlanar420(frame.Image(), frame.bits, bandRows, pool, slots, &out);
	return out;
}

void ExpectSame(const Planar420& got, const Planar420& want)
{
	ASSERT_EQ(got.width, want.width);
	ASSERT_EQ(got.height, want.height);
	EXPECT_TRUE(got.y == want.y) << "luma differs";
	EXPECT_TRUE(got.u == want.u) << "U differs";
	EXPECT_TRUE(got.v == want.v) << "V differs";
}

struct FrameCase {
	Layout layout;
	int bits;
	int32_t width, height;
};

// Widths that are no multiple of a packing group or of a vector, heights
// that are no multiple of a band; the smallest frame is one 2 x 2 block.
const FrameCase kFrames[] = {
	{ Layout::Raw10, 10, 2, 2 },    { Layout::Raw10, 10, 6, 4 },
	{ Layout::Raw12, 12, 14, 10 },  { Layout::Raw14, 14, 102, 38 },
	{ Layout::Raw16, 16, 34, 22 },  { Layout::Raw16, 10, 66, 18 },
	{ Layout::Raw10, 10, 258, 70 },
};

TEST(BayerBandsTest, EveryThreadCountAndBandHeightGivesTheWholeFramesBytes)
{
	unsigned seed = 1;
	for (const FrameCase& c : kFrames) {
		const Frame frame = MakeFrame(c.layout, c.bits, c.width, c.height, seed++);
		const Planar420 want = WholeFrame(frame);
		for (int slots : { 1, 2, 3, 8 }) {
			BandPool pool(slots);
			std::vector<BandBuffers> buffers;
			for (int32_t bandRows : { 2, 4, 6, refengine::BandRows(c.width) }) {
				SCOPED_TRACE(::testing::Message()
					     << refengine::LayoutName(c.layout) << " " << c.width
					     << "x" << c.height << ", " << slots
					     << " slots, bands of " << bandRows);
				ExpectSame(Banded(frame, bandRows, pool, &buffers), want);
			}
		}
	}
}

TEST(BayerBandsTest, BuffersGrownForALargeFrameServeASmallerOne)
{
	BandPool pool(3);
	std::vector<BandBuffers> buffers;
	const Frame large = MakeFrame(Layout::Raw10, 10, 258, 70, 11);
	const Frame small = MakeFrame(Layout::Raw12, 12, 14, 10, 12);
	ExpectSame(Banded(large, 4, pool, &buffers), WholeFrame(large));
	ExpectSame(Banded(small, 4, pool, &buffers), WholeFrame(small));
	ExpectSame(Banded(large, 6, pool, &buffers), WholeFrame(large));
}

TEST(BayerBandsTest, TwoRequestsShareThePoolAtOnce)
{
	BandPool pool(4);
	const Frame a = MakeFrame(Layout::Raw10, 10, 258, 70, 21);
	const Frame b = MakeFrame(Layout::Raw14, 14, 102, 38, 22);
	const Planar420 wantA = WholeFrame(a);
	const Planar420 wantB = WholeFrame(b);
	auto run = [&pool](const Frame& frame, const Planar420& want) {
		std::vector<BandBuffers> buffers;
		for (int i = 0; i < 20; i++)
			ExpectSame(Banded(frame, 2, pool, &buffers), want);
	};
	std::thread other(run, std::cref(b), std::cref(wantB));
	run(a, wantA);
	other.join();
}

TEST(BandPoolTest, EveryBandRunsOnceOnASlotOfThePool)
{
	for (int slots : { 1, 2, 8 }) {
		BandPool pool(slots);
		for (int bands : { 0, 1, 2, 7, 64 }) {
			std::vector<int> runs(static_cast<size_t>(bands), 0);
			std::vector<int> slotOf(static_cast<size_t>(bands), -1);
			auto work = [&](int band, int slot) {
				runs[static_cast<size_t>(band)]++;
				slotOf[static_cast<size_t>(band)] = slot;
			};
			pool.Run(bands, work);
			for (int band = 0; band < bands; band++) {
				EXPECT_EQ(runs[static_cast<size_t>(band)], 1) << slots << " " << band;
				EXPECT_GE(slotOf[static_cast<size_t>(band)], 0);
				EXPECT_LT(slotOf[static_cast<size_t>(band)], slots);
			}
		}
	}
}

// A warmly lit frame: luma over most of the range, chroma pulled towards
// red and away from blue, with noise, so that the estimate moves the
// gains and refines them.
Planar420 WarmFrame(int32_t width, int32_t height, unsigned seed)
{
	std::mt19937 random(seed);
	Planar420 image(width, height);
	for (uint8_t& y : image.y)
		y = static_cast<uint8_t>(20 + random() % 210);
	for (uint8_t& u : image.u)
		u = static_cast<uint8_t>(108 + random() % 16);
	for (uint8_t& v : image.v)
		v = static_cast<uint8_t>(140 + random() % 16);
	return image;
}

// The white balance as it was made on the whole frame at once: the oracle.
Planar420 WholeFrameBalanced(const Planar420& image)
{
	const int32_t w = image.width, h = image.height;
	std::vector<uint8_t> argb(static_cast<size_t>(w) * h * 4);
	libyuv::J420ToARGB(image.y.data(), w, image.u.data(), image.ChromaWidth(), image.v.data(),
			   image.ChromaWidth(), argb.data(), w * 4, w, h);
	const size_t pixels = argb.size() / 4;
	refengine::kernels::ApplyWhiteGains(
		refengine::kernels::EstimateWhiteGains(argb.data(), pixels), argb.data(), pixels);
	return refengine::ArgbToYuv(argb.data(), w, h);
}

TEST(WhiteBalanceBandsTest, EveryThreadCountAndBandHeightGivesTheWholeFramesBytes)
{
	struct Size {
		int32_t width, height;
	};
	// Odd sizes (a chroma column and row of their own), a single row, and
	// heights that are no multiple of a band.
	const Size sizes[] = { { 1, 1 }, { 3, 1 }, { 97, 61 }, { 258, 70 }, { 640, 481 } };
	unsigned seed = 31;
	for (const Size& size : sizes) {
		const Planar420 source = WarmFrame(size.width, size.height, seed++);
		const Planar420 want = WholeFrameBalanced(source);
		for (int slots : { 1, 2, 3, 8 }) {
			BandPool pool(slots);
			refengine::WhiteBalanceScratch scratch;
			for (int32_t bandRows :
			     { 2, 4, 6, refengine::WhiteBalanceBandRows(size.width) }) {
				SCOPED_TRACE(::testing::Message()
					     << size.width << "x" << size.height << ", " << slots
					     << " slots, bands of " << bandRows);
				Planar420 got = source;
				refengine::BalanceWhite(&got, bandRows, pool, &scratch);
				ExpectSame(got, want);
			}
		}
	}
}

// The scratch of a larger frame (a wider BGRA frame, a table counted
// around other gains) gives a smaller frame its own result.
TEST(WhiteBalanceBandsTest, ScratchGrownForALargeFrameServesASmallerOne)
{
	BandPool pool(3);
	refengine::WhiteBalanceScratch scratch;
	const Planar420 large = WarmFrame(640, 481, 41);
	Planar420 small(97, 61);
	std::mt19937 random(42);
	for (uint8_t& y : small.y)
		y = static_cast<uint8_t>(40 + random() % 150);
	std::fill(small.u.begin(), small.u.end(), 140); // cold this time
	std::fill(small.v.begin(), small.v.end(), 118);
	for (const Planar420* source : std::vector<const Planar420*>{ &large, &small, &large }) {
		Planar420 got = *source;
		refengine::BalanceWhite(&got, 4, pool, &scratch);
		ExpectSame(got, WholeFrameBalanced(*source));
	}
}

} // namespace
