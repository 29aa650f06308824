// What the two kinds with a process-wide stored session (IPE reprocess,
// ML AWB) do alike when the platform hands them a session.
#pragma once

#include "PostprocRecords.h"

class SessionHolder;

namespace rp {

// SetPostprocHandle: the holder keeps the platform's session `handle` (a
// session of its own, which the kind uses and may end as a request needs),
// or nothing for null. The session that the holder kept before stays open.
// When the memory to list a new session is refused the holder keeps
// nothing (one error line): the kind's next request opens a session of its
// own, and `handle` stays the platform's, which a later
// ReleaseClientHandle still ends. A handle whose session the library is
// ending at that moment (a release or another kind's end that waits for a
// running request) is stale: not stored, one error line.
void StoreHandedIn(const char* tag, SessionHolder& holder, PostprocHandle handle);

} // namespace rp
