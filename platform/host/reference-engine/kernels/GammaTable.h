// The sRGB curve as a table per sample depth, built once per depth and kept
// for the life of the process.
#pragma once

#include <cstdint>

namespace refengine {
namespace kernels {

// Bytes readable past a table's last entry, so that a vector gather of four
// bytes at any entry stays inside it.
constexpr int kGammaTablePadding = 3;

// The 8-bit sRGB code of every `bits`-bit linear sample (bits 1 to 16):
// entry v is GammaEncode(v, bits). Built at the first call for `bits`
// (threads that ask together wait for one build); never freed.
const uint8_t* GammaTable(int bits);

} // namespace kernels
} // namespace refengine
