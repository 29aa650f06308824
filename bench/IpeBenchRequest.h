// The IPE reprocess request the synchronous benchmarks send: a small Y8
// image halved, from and to buffers the benchmark has registered.
#pragma once

#include <cstdint>
#include <cstring>

#include "resourcepool/IPEReprocClient.h"

namespace bench {

inline IPEReprocInfo IpeBenchRequest(uint8_t* src, uint8_t* dst, uint8_t* metadata)
{
	IPEReprocInfo info;
	std::memset(&info, 0, sizeof(info));
	info.srcAddr = src;
	info.dstAddr = dst;
	info.pCameraMetadata = metadata;
	info.srcWidth = 64;
	info.srcHeight = 48;
	info.srcStride = 64;
	info.srcFormat = 0x20;
	info.dstWidth = 32;
	info.dstHeight = 24;
	info.dstStride = 32;
	info.dstFormat = 0x20;
	return info;
}

} // namespace bench
