// One request's use of a session a kind keeps: from taking the kind's
// stored session (or opening a new one) until the request's engine call has
// returned. While any use runs the session is not ended: an end from
// another kind, from the platform (also from inside this very request, as a
// platform that gives a session back from HoldResourcePool does) or from
// the request itself only claims it; the last use to be given back tells
// the engine. So nothing waits for a use and no end runs under one.
#pragma once

#include "PostprocRecords.h"

class PostprocAdapter;
struct SessionRecord;

class SessionUse
{
public:
	SessionUse() = default;
	SessionUse(const PostprocAdapter& adapter, SessionRecord* record)
		: mAdapter(&adapter), mRecord(record)
	{
	}
	SessionUse(SessionUse&& other) noexcept;
	SessionUse& operator=(SessionUse&& other) noexcept;
	SessionUse(const SessionUse&) = delete;
	SessionUse& operator=(const SessionUse&) = delete;
	~SessionUse() { Release(); }

	explicit operator bool() const { return mRecord != nullptr; }
	// The session's handle, unchanged while the use is held; null for no use.
	PostprocHandle Handle() const;
	SessionRecord* Record() const { return mRecord; }

	// Ends the session once this use and every other one are given back;
	// no holder keeps it from now on.
	void EndAfterUse();
	// Gives the use back now. The last use of a session whose end was
	// claimed ends it in the engine here.
	void Release();

private:
	const PostprocAdapter* mAdapter = nullptr;
	SessionRecord* mRecord = nullptr;
};
