// Pieces that the synchronous clients build their engine records from.
// Each client decides the values; these only keep the zero-fill and the
// copying rules in one place.
#pragma once

#include <cstdint>
#include <cstring>

#include "NativeHandleLookup.h"
#include "PostprocRecords.h"
#include "ZeroFill.h"

namespace rp {

// A zero-filled session description between a source and a destination.
inline PostprocSessionParams SessionBetween(int32_t sessionType, void* metadata, int32_t srcFormat,
					    int32_t srcWidth, int32_t srcHeight, int32_t dstFormat,
					    int32_t dstWidth, int32_t dstHeight)
{
	PostprocSessionParams session;
	ZeroFill(session);
	session.pCameraMetadata = metadata;
	session.sessionType = sessionType;
	session.srcFormat = srcFormat;
	session.srcWidth = srcWidth;
	session.srcHeight = srcHeight;
	session.dstFormat = dstFormat;
	session.dstWidth = dstWidth;
	session.dstHeight = dstHeight;
	return session;
}

// A zero-filled buffer entry without a handle yet.
inline PostprocBuffer BufferEntry(int32_t format, int32_t width, int32_t height)
{
	PostprocBuffer entry;
	ZeroFill(entry);
	entry.format = format;
	entry.width = width;
	entry.height = height;
	return entry;
}

// A buffer entry whose handle comes from the two-argument lookup; `who`
// is the name the lookup is asked with.
inline PostprocBuffer LookedUpBuffer(int32_t format, int32_t width, int32_t height, void* addr,
				     const char* who)
{
	PostprocBuffer entry = BufferEntry(format, width, height);
	entry.phHandle = ZoZoviru::CameraBufferGrallocMgr::GetNativeHandle(addr, who);
	return entry;
}

// The three pass-through fields every synchronous client copies: the flag,
// the 24-byte block (16 bytes of auxBlock, then 8 of auxPair) and the low
// byte of the mode as the source tag.
inline void CopyPassThrough(PostprocProcessParams& record, uint8_t flag, const uint8_t (&block)[24],
			    int32_t mode)
{
	static_assert(sizeof(record.auxBlock) + sizeof(record.auxPair) == sizeof(block),
		      "the pass-through block fills auxBlock and auxPair");
	record.auxFlag = flag;
	std::memcpy(record.auxBlock, block, sizeof(record.auxBlock));
	std::memcpy(record.auxPair, block + sizeof(record.auxBlock), sizeof(record.auxPair));
	record.sourceTag = static_cast<uint8_t>(mode & 0xff);
}

// Frame counters of the numbering kinds run 0 to 65534, then wrap.
constexpr uint32_t NextFrameNum(uint32_t n)
{
	return (n + 1) % 65535;
}

} // namespace rp
