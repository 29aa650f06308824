/// @file
/// The record that ends a JPEG output buffer, laid out as the camera HAL's
/// JPEG blob trailer: a caller reads the JPEG's size from the buffer's
/// last bytes, as on a device. The engine writes it after a successful
/// encode (JPEG encode and RAW to JPEG) when the buffer has room for it
/// after the JPEG; a buffer with no such room gets no trailer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rp {

/// CameraBlob::blobId of a JPEG trailer.
constexpr uint16_t kCameraBlobIdJpeg = 0x00FF;

/// The trailer, in the buffer's last sizeof(CameraBlob) bytes (little-endian;
/// the buffer's end need not be aligned, so read it with memcpy).
struct CameraBlob {
	uint16_t blobId;        ///< rp::kCameraBlobIdJpeg
	uint32_t blobSizeBytes; ///< the JPEG's size in bytes, from the buffer's start
};

static_assert(offsetof(CameraBlob, blobId) == 0, "CameraBlob layout");
static_assert(offsetof(CameraBlob, blobSizeBytes) == 4, "CameraBlob layout");
static_assert(sizeof(CameraBlob) == 8, "CameraBlob layout");

} // namespace rp
