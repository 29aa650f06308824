/// @file
/// What the public headers of the asynchronous clients (RAW unpack, RAW to
/// JPEG, offline IFE, IPE streaming) declare in common: the engine request
/// record they keep in flight, known to callers only by name, and the
/// library-internal helper that every one of them lets work on its map.
/// Nothing here is for callers to use.
#pragma once

#include <map>
#include <memory>

#include "resourcepool/LockAnnotations.h"

// The engine's request record; its layout is private to the library.
struct PostprocProcessParams;

// The private blocks some kinds hand the engine; private to the library.
struct RawUnpackPrivate;
struct Raw2JpegPrivate;
struct IpeStreamingPrivate;

namespace rp {
template <typename Client>
class AsyncRequestCore;
// A request with everything allocated, ready for the engine.
template <typename Block>
struct ReadyRequest;
struct NoPrivateBlock;
} // namespace rp
