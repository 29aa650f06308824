// Pieces that every client builds its engine records from, synchronous and
// asynchronous alike. Each client decides the values; these only keep the
// zero-fill, the lookup and the copying rules in one place.
//
// A synchronous request's life (IPE reprocess, its multi-instance kind,
// ML AWB, Bayer to YUV), all on the caller's thread (the asynchronous
// kinds' picture is in AsyncRequestCore.h):
//
//   Process(info)
//     | lock mProcessMutex (held to the end of Process)
//     | check info                         -> kStatusRefused, nothing sent
//     | session: the kind's kept one, or a new one       -> none, or memory:
//     |   (Create)                                          kStatusUnavailable
//     | record on this stack: buffer entries (reserved first), the private
//     |   block, pass-through fields; no cb
//     v
//   engine Process(session, record)      the engine is done with the record
//     |                                  and the private block on return
//     | per-call kinds: EndSession (release, then destroy)
//     | record and its buffer lists go with the stack frame
//     v
//   kStatusOk, or kStatusEngineFailed when the status half of the engine's
//   result is not 0 (one line); mProcessMutex unlocked
#pragma once

#include <cstdint>

#include "PostprocRecords.h"

namespace rp {

// A zero-filled session description between a source and a destination.
PostprocSessionParams SessionBetween(int32_t sessionType, void* metadata, int32_t srcFormat,
				     int32_t srcWidth, int32_t srcHeight, int32_t dstFormat,
				     int32_t dstWidth, int32_t dstHeight);

// A zero-filled buffer entry without a handle yet.
PostprocBuffer BufferEntry(int32_t format, int32_t width, int32_t height);

// A buffer entry whose handle comes from the two-argument lookup; `who`
// is the name the lookup is asked with.
PostprocBuffer LookedUpBuffer(int32_t format, int32_t width, int32_t height, void* addr,
			      const char* who);
// The same, asked under the name every client uses for its outputs.
PostprocBuffer LookedUpOutput(int32_t format, int32_t width, int32_t height, void* addr);
// An input entry whose handle and handle words come from the
// three-argument lookup, asked as `who`.
PostprocBuffer LookedUpInput(int32_t format, int32_t width, int32_t height, void* addr,
			     const char* who);

// The caller's pass-through fields: the flag, the 24-byte block (16 bytes
// of auxBlock, then 8 of auxPair) and the low byte of the mode as the
// source tag. Callers keep the block as 24 bytes or as six words.
void CopyPassThrough(PostprocProcessParams& record, uint8_t flag, const void* block24, uint32_t mode);

// Frame counters of the numbering kinds run 0 to 65534, then wrap.
constexpr uint32_t NextFrameNum(uint32_t n)
{
	return (n + 1) % 65535;
}

} // namespace rp
