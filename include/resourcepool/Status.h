/// @file
/// The statuses that the clients' operations return. 0 is success
/// everywhere; each operation's comment says which of the others it gives
/// and when (the full table: docs/pages/statuses.md). The frame holder
/// class keeps its own (TBMHolderClient.h).
#pragma once

namespace rp {

/// Done, or handed to the engine (the asynchronous kinds).
constexpr int kStatusOk = 0;
/// The client could not take the request: no engine session could be
/// opened, memory was refused (one error line), or, for the offline IFE and
/// IPE streaming kinds, the call came from inside a completion that this
/// client's own submission runs (one error line). Nothing is sent or kept.
/// The RAW unpack and RAW to JPEG kinds report these cases as
/// kStatusRefused.
constexpr int kStatusUnavailable = 1;
/// The request was refused before the engine saw it: null, a field the
/// check refuses, or a frame number still in flight (the RAW kinds: also
/// the cases of kStatusUnavailable).
constexpr int kStatusRefused = 2;
/// A synchronous client's engine call failed the request (one error line
/// with the engine's status).
constexpr int kStatusEngineFailed = 3;
/// JpegClient::JpegEncode(): the encode failed (null request, no session,
/// memory, or the engine failed it).
constexpr int kStatusJpegFailed = -1;
/// JpegClient::Init(): the one value it returns, as callers have always
/// seen it; nothing is prepared.
constexpr int kStatusJpegInit = 1;

} // namespace rp
