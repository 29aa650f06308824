#include "RequestBuilder.h"

#include <cstring>

#include "NativeHandleLookup.h"
#include "trace/TraceSpan.h"
#include "ZeroFill.h"

namespace rp {

namespace {

// The name every client gives the lookup for its output buffers.
constexpr const char* kOutputLookupName = "Unknow";

} // namespace

PostprocSessionParams SessionBetween(int32_t sessionType, void* metadata, int32_t srcFormat,
				     int32_t srcWidth, int32_t srcHeight, int32_t dstFormat,
				     int32_t dstWidth, int32_t dstHeight)
{
	PostprocSessionParams session;
	// Has to precede the assignments, which it would otherwise wipe.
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

PostprocBuffer BufferEntry(int32_t format, int32_t width, int32_t height)
{
	PostprocBuffer entry;
	ZeroFill(entry);
	entry.format = format;
	entry.width = width;
	entry.height = height;
	return entry;
}

PostprocBuffer LookedUpBuffer(int32_t format, int32_t width, int32_t height, void* addr, const char* who)
{
	PostprocBuffer entry = BufferEntry(format, width, height);
	// Opened after the entry is built and closed on return, so the span times the lookup alone.
	rp::TraceSpan lookup("GetNativeHandle", rp::TraceSpan::kNested);
	entry.phHandle = ZoZoviru::CameraBufferGrallocMgr::GetNativeHandle(addr, who);
	return entry;
}

PostprocBuffer LookedUpOutput(int32_t format, int32_t width, int32_t height, void* addr)
{
	return LookedUpBuffer(format, width, height, addr, kOutputLookupName);
}

PostprocBuffer LookedUpInput(int32_t format, int32_t width, int32_t height, void* addr, const char* who)
{
	PostprocBuffer entry = BufferEntry(format, width, height);
	// These point into the local entry, which the lookup fills through them, so the entry must
	// stay in place until that call returns. Words the lookup leaves alone stay zero.
	ClientParams params{ &entry.handleInfo0, &entry.handleInfo1, &entry.phHandle };
	rp::TraceSpan lookup("GetNativeHandle", rp::TraceSpan::kNested);
	ZoZoviru::CameraBufferGrallocMgr::GetNativeHandle(addr, params, who);
	return entry;
}

void CopyPassThrough(PostprocProcessParams& record, uint8_t flag, const void* block24, uint32_t mode)
{
	static_assert(sizeof(record.auxBlock) + sizeof(record.auxPair) == 24,
		      "the pass-through block fills auxBlock and auxPair");
	// The block must not be null and must have 24 readable bytes. Bytes 0 to 15 go to auxBlock and
	// 16 to 23 to auxPair.
	const auto* block = static_cast<const uint8_t*>(block24);
	record.auxFlag = flag;
	std::memcpy(record.auxBlock, block, sizeof(record.auxBlock));
	std::memcpy(record.auxPair, block + sizeof(record.auxBlock), sizeof(record.auxPair));
	// Higher bits of the mode are dropped: 0x1234 is stored as 0x34, and 0x100 as 0.
	record.sourceTag = static_cast<uint8_t>(mode & 0xffu);
}

} // namespace rp
