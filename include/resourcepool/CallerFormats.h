/// @file
/// The format codes a caller writes into the request records of the YUV
/// and RAW clients. They are the callers' own numbers, not the engine's:
/// each client translates them before the engine sees the request.
#pragma once

#include <cstdint>

/// Named values that callers pass to the library.
namespace rp {

/// @name YUV formats
/// For the `srcFormat`/`dstFormat` fields of IPEReprocInfo and MLAWBInfo,
/// `Raw2yuvImage::format` of Raw2yuvInfo::yuv and
/// `IPEStreamingImage::format`. Only kYuvFormatNv12 is told apart: every
/// other value is sent as the engine's NV21.
/// @{

/// Semi-planar YUV 4:2:0 with U before V (NV12).
constexpr int32_t kYuvFormatNv12 = 0x20;
/// Semi-planar YUV 4:2:0 with V before U (NV21), the value NV21 callers pass.
constexpr int32_t kYuvFormatNv21 = 0x11;

/// @}

/// @name RAW formats
/// For `Raw2yuvImage::format` of Raw2yuvInfo::raw, RawUnpackInfo::srcFormat
/// and Raw2JpegInfo::srcFormat: how the Bayer frame is packed. A value not
/// listed here is sent as 16-bit words holding 10 significant bits.
/// @{

/// MIPI RAW10: 4 pixels in 5 bytes.
constexpr int32_t kRawFormatMipi10 = 0;
/// MIPI RAW12: 2 pixels in 3 bytes.
constexpr int32_t kRawFormatMipi12 = 1;
/// MIPI RAW14: 4 pixels in 7 bytes.
constexpr int32_t kRawFormatMipi14 = 2;
/// 12-bit RAW in the engine's own RAW12 format.
constexpr int32_t kRawFormatRaw12 = 30;
/// 16-bit little-endian samples.
constexpr int32_t kRawFormatPlain16 = 33;

/// @}

} // namespace rp
