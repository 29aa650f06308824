#include "WhiteBalanceKernels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "refengine/Srgb.h"

namespace refengine {
namespace kernels {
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
// The fused estimate's table holds the colours within this tolerance of
// the gains it was counted around: twice the widest refinement's, so
// that gains may move by about a third before it is counted again.
// Within it lie at most about 110 codes of red (and of blue) per green
// code whatever the gains, so the table has at most 1.45 million cells
// (5.8 MB; the most when red and blue gains are equal).
constexpr double kTableTolerance = 1.0;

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

// Linear-light channel sums of the pixels taken.
struct ChannelSums {
	double red = 0, green = 0, blue = 0;
	size_t count = 0;
};

inline bool Usable(const uint8_t* bgra)
{
	return bgra[1] >= kDarkest && bgra[0] < kBrightest && bgra[1] < kBrightest &&
	       bgra[2] < kBrightest;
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

// Codes lo to hi, both included; empty when hi < lo.
struct CodeSpan {
	int lo = 0;
	int hi = -1;

	bool Empty() const { return hi < lo; }
	int Count() const { return Empty() ? 0 : hi - lo + 1; }
	bool Within(const CodeSpan& outer) const
	{
		return Empty() || (lo >= outer.lo && hi <= outer.hi);
	}
};

// The codes v below kBrightest whose linear value, scaled by `gain`, lies
// within `tolerance` of `green` (the test SumsOfGreys makes, on the same
// doubles). The scaled ratio grows with v and rounding keeps that order,
// so the codes that pass are one span: from the first whose ratio is not
// too small to the last whose ratio is not too large.
CodeSpan CodesNearGrey(double green, double gain, double tolerance)
{
	const std::array<double, 256>& linear = LinearOf();
	auto ratio = [&](int v) { return linear[v] * gain / green; };
	int lo = 0, hi = kBrightest; // first code whose ratio is not too small
	while (lo < hi) {
		int mid = (lo + hi) / 2;
		if (ratio(mid) * (1.0 + tolerance) >= 1.0)
			hi = mid;
		else
			lo = mid + 1;
	}
	CodeSpan span;
	span.lo = lo;
	int a = lo, b = kBrightest; // first code past lo whose ratio is too large
	while (a < b) {
		int mid = (a + b) / 2;
		if (ratio(mid) <= 1.0 + tolerance)
			a = mid + 1;
		else
			b = mid;
	}
	span.hi = a - 1;
	return span;
}

// The pixels of `n` cells and the linear blue they hold, cell i holding
// blue of linear value `linear[i]`. Four sums at a time: the cells are
// many, and one chain of additions would wait on each one.
struct RowSums {
	uint64_t count = 0;
	double blue = 0;
};

RowSums SumsOfRow(const uint32_t* cells, const double* linear, int n)
{
	uint64_t count = 0;
	double blue[4] = { 0, 0, 0, 0 };
	int i = 0;
	for (; i + 4 <= n; i += 4)
		for (int k = 0; k < 4; k++) {
			count += cells[i + k];
			blue[k] += cells[i + k] * linear[i + k];
		}
	for (; i < n; i++) {
		count += cells[i];
		blue[0] += cells[i] * linear[i];
	}
	return { count, (blue[0] + blue[1]) + (blue[2] + blue[3]) };
}

// SumsOfGreys of every usable pixel, in the same order, so to the bit;
// the sums are locals here, where the compiler sees that the pixels'
// bytes cannot alias them (a returned record may lie anywhere, and each
// addition would then wait on a store).
ChannelSums SumsOfUsable(const uint8_t* argb, size_t pixels)
{
	const std::array<double, 256>& linear = LinearOf();
	double red = 0, green = 0, blue = 0;
	size_t count = 0;
	for (size_t i = 0; i < pixels; i++) {
		const uint8_t* bgra = argb + 4 * i;
		if (!Usable(bgra))
			continue;
		blue += linear[bgra[0]];
		green += linear[bgra[1]];
		red += linear[bgra[2]];
		count++;
	}
	ChannelSums sums;
	sums.red = red;
	sums.green = green;
	sums.blue = blue;
	sums.count = count;
	return sums;
}

// How many usable pixels there are of each colour near grey under the
// gains it was counted around: per green code, a rectangle of red and
// blue codes.
class NearGreyTable
{
public:
	// Counts into `*cells`, grown (never shrunk) as a count needs.
	explicit NearGreyTable(std::vector<uint32_t>* cells) : mCounts(*cells) {}

	void Count(const uint8_t* argb, size_t pixels, const WhiteGains& gains)
	{
		const std::array<double, 256>& linear = LinearOf();
		size_t cells = 0;
		for (int g = kDarkest; g < kBrightest; g++) {
			Rectangle& rect = mRects[g];
			rect.red = CodesNearGrey(linear[g], gains.red, kTableTolerance);
			rect.blue = CodesNearGrey(linear[g], gains.blue, kTableTolerance);
			rect.offset = cells;
			cells += static_cast<size_t>(rect.red.Count()) * rect.blue.Count();
		}
		// Within its capacity: a table no larger than one before it
		// reuses that memory.
		mCounts.assign(cells, 0);
		// The rectangles as unsigned bounds in a local table, which the
		// counts' stores cannot alias: nothing is read again per pixel.
		struct Bounds {
			uint32_t redLo, reds, blueLo, blues;
			size_t offset;
		} bounds[256];
		for (int g = 0; g < 256; g++) {
			const Rectangle& rect = mRects[g];
			bounds[g] = { static_cast<uint32_t>(rect.red.lo),
				      static_cast<uint32_t>(rect.red.Count()),
				      static_cast<uint32_t>(rect.blue.lo),
				      static_cast<uint32_t>(rect.blue.Count()), rect.offset };
		}
		uint32_t* counts = mCounts.data();
		for (size_t i = 0; i < pixels; i++) {
			const uint8_t* bgra = argb + 4 * i;
			// Green outside the usable codes has an empty rectangle, and
			// so has red or blue from kBrightest on.
			const Bounds& rect = bounds[bgra[1]];
			// Unsigned: a code below the span's start wraps past its end.
			const uint32_t dr = bgra[2] - rect.redLo;
			const uint32_t db = bgra[0] - rect.blueLo;
			if (dr < rect.reds && db < rect.blues)
				counts[rect.offset + size_t{ dr } * rect.blues + db]++;
		}
	}

	// The sums SumsOfGreys gives for `gains` and `tolerance`, from the
	// table; false when some colour they take lies outside it.
	bool Sums(const WhiteGains& gains, double tolerance, ChannelSums* sums) const
	{
		const std::array<double, 256>& linear = LinearOf();
		ChannelSums total;
		for (int g = kDarkest; g < kBrightest; g++) {
			const CodeSpan red = CodesNearGrey(linear[g], gains.red, tolerance);
			const CodeSpan blue = CodesNearGrey(linear[g], gains.blue, tolerance);
			if (red.Empty() || blue.Empty())
				continue;
			const Rectangle& rect = mRects[g];
			if (!red.Within(rect.red) || !blue.Within(rect.blue))
				return false;
			uint64_t count = 0;
			for (int r = red.lo; r <= red.hi; r++) {
				const uint32_t* row =
					mCounts.data() + rect.offset +
					static_cast<size_t>(r - rect.red.lo) * rect.blue.Count() +
					(blue.lo - rect.blue.lo);
				const RowSums ofRow =
					SumsOfRow(row, linear.data() + blue.lo, blue.Count());
				total.red += static_cast<double>(ofRow.count) * linear[r];
				total.blue += ofRow.blue;
				count += ofRow.count;
			}
			total.green += static_cast<double>(count) * linear[g];
			total.count += count;
		}
		*sums = total;
		return true;
	}

private:
	struct Rectangle {
		CodeSpan red, blue;
		size_t offset = 0; // of its first cell; red major
	};
	Rectangle mRects[256]; // empty outside kDarkest to kBrightest
	std::vector<uint32_t>& mCounts;
};

} // namespace

WhiteGains EstimateWhiteGains_Reference(const uint8_t* argb, size_t pixels)
{
	WhiteGains gains;
	if (!GainsOf(SumsOfGreys(argb, pixels, gains, -1.0), &gains))
		return gains;
	for (double tolerance : kTolerances)
		if (!GainsOf(SumsOfGreys(argb, pixels, gains, tolerance), &gains))
			break; // nothing is that close to grey: keep the last estimate
	return gains;
}

WhiteGains EstimateWhiteGains(const uint8_t* argb, size_t pixels)
{
	std::vector<uint32_t> cells;
	return EstimateWhiteGains(argb, pixels, &cells);
}

WhiteGains EstimateWhiteGains(const uint8_t* argb, size_t pixels, std::vector<uint32_t>* cells)
{
	WhiteGains gains;
	// The grey world as the reference sums it: the first gains are the
	// reference's to the bit.
	if (!GainsOf(SumsOfUsable(argb, pixels), &gains))
		return gains;
	NearGreyTable table(cells);
	table.Count(argb, pixels, gains);
	for (double tolerance : kTolerances) {
		ChannelSums sums;
		if (!table.Sums(gains, tolerance, &sums)) {
			// Counted again around these gains, the table holds every
			// colour this refinement takes (kTableTolerance is the
			// wider): the second Sums cannot fail. Were it ever to,
			// the image itself gives the same sums.
			table.Count(argb, pixels, gains);
			if (!table.Sums(gains, tolerance, &sums))
				sums = SumsOfGreys(argb, pixels, gains, tolerance);
		}
		if (!GainsOf(sums, &gains))
			break; // nothing is that close to grey: keep the last estimate
	}
	return gains;
}

WhiteGainCodes GainCodesOf(const WhiteGains& gains)
{
	const std::array<double, 256>& linear = LinearOf();
	const double channelGains[3] = { gains.blue, 1.0, gains.red }; // BGRA order
	WhiteGainCodes codes;
	for (int c = 0; c < 3; c++)
		for (int v = 0; v < 256; v++)
			codes.channels[c][v] =
				LinearToSrgb8(std::min(1.0, linear[v] * channelGains[c]));
	return codes;
}

void ApplyGainCodes(const WhiteGainCodes& codes, uint8_t* argb, size_t pixels)
{
	// A local copy, which the stores to the words cannot alias.
	const WhiteGainCodes local = codes;
	// A word read and written whole (its bytes in memory order, whatever
	// the CPU's), rather than a byte store between the byte loads.
	for (uint8_t* bgra = argb; bgra < argb + 4 * pixels; bgra += 4) {
		const uint32_t blue = local.channels[0][bgra[0]];
		const uint32_t green = local.channels[1][bgra[1]];
		const uint32_t red = local.channels[2][bgra[2]];
		const uint32_t word = blue | green << 8 | red << 16 | uint32_t{ bgra[3] } << 24;
		uint8_t bytes[4] = { static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
				     static_cast<uint8_t>(word >> 16),
				     static_cast<uint8_t>(word >> 24) };
		std::memcpy(bgra, bytes, 4);
	}
}

void ApplyWhiteGains(const WhiteGains& gains, uint8_t* argb, size_t pixels)
{
	ApplyGainCodes(GainCodesOf(gains), argb, pixels);
}

} // namespace kernels
} // namespace refengine
