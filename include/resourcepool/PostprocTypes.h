/// @file
/// Engine session handle as callers see it.
#pragma once

/// An engine session, opaque to everybody but the engine. Null means none.
typedef void* PostprocHandle;
