// A place that keeps a session between calls: the process-wide stored
// session of a client kind (the IPE reprocess kind's, the ML AWB kind's).
// It keeps the session's record, never the bare handle, and the record
// lists every holder that keeps it, so that the session's end clears them
// all (see SessionRecord.h). Only the SessionRegistry reads or changes it,
// under its lock; a kind reaches its session through a SessionUse.
#pragma once

#include <atomic>

struct SessionRecord;

class SessionHolder
{
public:
	SessionHolder() = default;
	SessionHolder(const SessionHolder&) = delete;
	SessionHolder& operator=(const SessionHolder&) = delete;

private:
	friend class SessionRegistry;
	// The session kept, or none. Changed only under the registry's lock;
	// atomic so that a request can see that nothing is kept without it.
	std::atomic<SessionRecord*> mRecord{ nullptr };
	SessionHolder* mNextOfRecord = nullptr; // the record's next holder
};
