#include "GammaTable.h"

#include <algorithm>
#include <array>
#include <utility>

#include "Demosaic.h"
#include "refengine/Srgb.h"

namespace refengine {

uint8_t GammaEncode(uint32_t value, int bits)
{
	double maxValue = static_cast<double>((1u << bits) - 1);
	return LinearToSrgb8(std::min(static_cast<double>(value) / maxValue, 1.0));
}

namespace kernels {
namespace {

template <int Bits>
const uint8_t* TableOf()
{
	// A function-local static: built at the first use of this depth only
	// (a 16-bit table is 65536 curve evaluations), in static storage, so
	// nothing allocates.
	static const std::array<uint8_t, (1u << Bits) + kGammaTablePadding> table = [] {
		std::array<uint8_t, (1u << Bits) + kGammaTablePadding> t{};
		for (uint32_t v = 0; v < (1u << Bits); v++)
			t[v] = GammaEncode(v, Bits);
		return t;
	}();
	return table.data();
}

template <int... Depths>
const uint8_t* TableFor(int bits, std::integer_sequence<int, Depths...>)
{
	using Builder = const uint8_t* (*)();
	static constexpr Builder kBuilders[] = { &TableOf<Depths + 1>... };
	return kBuilders[bits - 1]();
}

} // namespace

const uint8_t* GammaTable(int bits)
{
	return TableFor(bits, std::make_integer_sequence<int, 16>{});
}

} // namespace kernels
} // namespace refengine
