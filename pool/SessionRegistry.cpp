#include "SessionRegistry.h"

#include <new>

#include "Assert.h"

namespace {

using RecordState = SessionRecord::State;

void Reset(SessionRecord* record)
{
	record->handle = nullptr;
	record->state = RecordState::Spare;
	record->ours = false;
	record->platformKnows = false;
	record->platformAsked = false;
	record->uses.store(0);
	record->holders = nullptr;
	record->prev = nullptr;
	record->next = nullptr;
}

uint32_t UsesIn(uint32_t word)
{
	return word & ~SessionRecord::kEndRequested;
}

} // namespace

void SessionRegistry::List::PushFront(SessionRecord* record)
{
	record->prev = nullptr;
	record->next = head;
	if (head)
		head->prev = record;
	else
		tail = record;
	head = record;
}

void SessionRegistry::List::PushBack(SessionRecord* record)
{
	record->next = nullptr;
	record->prev = tail;
	if (tail)
		tail->next = record;
	else
		head = record;
	tail = record;
}

void SessionRegistry::List::Remove(SessionRecord* record)
{
	if (record->prev)
		record->prev->next = record->next;
	else
		head = record->next;
	if (record->next)
		record->next->prev = record->prev;
	else
		tail = record->prev;
	record->prev = nullptr;
	record->next = nullptr;
}

SessionRecord* SessionRegistry::List::PopFront()
{
	SessionRecord* record = head;
	if (record)
		Remove(record);
	return record;
}

SessionRegistry::~SessionRegistry()
{
	std::lock_guard<std::mutex> lock(mMutex);
	for (List* list : { &mKnown, &mSpares }) {
		SessionRecord* record = list->head;
		while (record) {
			SessionRecord* next = record->next;
			delete record;
			record = next;
		}
		list->head = nullptr;
		list->tail = nullptr;
	}
}

SessionRecord* SessionRegistry::TakeRecord()
{
	std::lock_guard<std::mutex> lock(mMutex);
	return NewRecord();
}

void SessionRegistry::GiveBack(SessionRecord* record)
{
	std::lock_guard<std::mutex> lock(mMutex);
	RP_ASSERT(record->state == RecordState::Spare && !record->prev && !record->next);
	// Remembers nothing: the next session takes it first.
	mSpares.PushFront(record);
}

void SessionRegistry::Opened(SessionRecord* record, PostprocHandle handle, SessionHolder* holder)
{
	std::lock_guard<std::mutex> lock(mMutex);
	RP_ASSERT(record->state == RecordState::Spare && !record->prev && !record->next);
	// An engine that gives the address of a session still open has two
	// sessions under one address to us: each is counted and ends once.
	record->handle = handle;
	record->state = RecordState::Open;
	record->ours = true;
	record->uses.store(holder ? 1 : 0);
	mKnown.PushFront(record);
	if (holder)
		Hold(*holder, record);
}

SessionRegistry::HandedIn SessionRegistry::HandIn(SessionHolder& holder, PostprocHandle handle)
{
	std::lock_guard<std::mutex> lock(mMutex);
	SessionRecord* record = Find(mKnown, handle, RecordState::Open, false);
	// A session the platform knows that the library is ending: the handle
	// is the platform's stale copy.
	if (!record && Find(mKnown, handle, RecordState::Ending, true)) {
		Unhold(holder);
		return HandedIn::BeingEnded;
	}
	if (!record) {
		record = NewRecord();
		if (!record) {
			Unhold(holder);
			return HandedIn::MemoryRefused;
		}
		record->handle = handle;
		record->state = RecordState::Open;
		mKnown.PushFront(record);
	}
	record->platformKnows = true;
	SupersedeEndedAt(handle);
	Hold(holder, record);
	return HandedIn::Held;
}

void SessionRegistry::Drop(SessionHolder& holder)
{
	std::lock_guard<std::mutex> lock(mMutex);
	Unhold(holder);
}

void SessionRegistry::HandedToPlatform(SessionRecord* record)
{
	std::lock_guard<std::mutex> lock(mMutex);
	RP_ASSERT(record->state == RecordState::Open || record->state == RecordState::Ending);
	record->platformKnows = true;
	SupersedeEndedAt(record->handle);
}

SessionRecord* SessionRegistry::Use(SessionHolder& holder)
{
	// Nothing kept (the ML AWB kind's usual case): no lock. A session
	// handed in at this very moment is the next request's.
	if (!holder.mRecord.load(std::memory_order_relaxed))
		return nullptr;
	std::lock_guard<std::mutex> lock(mMutex);
	SessionRecord* record = holder.mRecord.load(std::memory_order_relaxed);
	if (!record)
		return nullptr;
	// A claimed end clears every holder before anything else.
	RP_ASSERT(record->state == RecordState::Open);
	record->uses.fetch_add(1);
	return record;
}

bool SessionRegistry::Unuse(SessionRecord* record)
{
	uint32_t before = record->uses.fetch_sub(1);
	RP_ASSERT(UsesIn(before) != 0);
	return before == (SessionRecord::kEndRequested | 1u);
}

void SessionRegistry::EndAfterUse(SessionRecord* record)
{
	std::lock_guard<std::mutex> lock(mMutex);
	RP_ASSERT(UsesIn(record->uses.load()) != 0);
	// Claimed already by another path: its last use ends it all the same.
	if (record->state != RecordState::Open)
		return;
	bool endNow = ClaimEnd(record, false);
	RP_ASSERT(!endNow);
	(void)endNow;
}

SessionRegistry::EndOfHandle SessionRegistry::EndOf(PostprocHandle handle, Caller caller,
						    SessionRecord** record)
{
	*record = nullptr;
	// A null handle is nobody's session; it is passed on every time.
	if (!handle)
		return EndOfHandle::EndNow;
	std::lock_guard<std::mutex> lock(mMutex);
	if (caller == Caller::Platform)
		return EndOfHandedBack(handle, record);
	if (SessionRecord* open = Find(mKnown, handle, RecordState::Open, false)) {
		*record = open;
		return ClaimEnd(open, false) ? EndOfHandle::EndNow : EndOfHandle::Deferred;
	}
	if (KnownAsEnded(handle))
		return EndOfHandle::AlreadyEnded;
	// The platform's own session, ended without its asking: remembered as
	// ended (when the memory is there) until the platform gives it back.
	*record = ClaimUnknown(handle, false);
	return EndOfHandle::EndNow;
}

SessionRegistry::EndOfHandle SessionRegistry::EndOfHandedBack(PostprocHandle handle,
							      SessionRecord** record)
{
	// The platform's copy names the session it was given at that address,
	// even when the engine has since given the address to a session the
	// platform never saw.
	if (SessionRecord* open = Find(mKnown, handle, RecordState::Open, true)) {
		*record = open;
		return ClaimEnd(open, true) ? EndOfHandle::EndNow : EndOfHandle::Deferred;
	}
	// Being ended: the platform's copy came back while the library ends it.
	// (One of the library's own sessions being ended is none the platform
	// knows: the engine may already have given its address to the
	// platform's next session, the one meant here.)
	if (Find(mKnown, handle, RecordState::Ending, true))
		return EndOfHandle::AlreadyEnded;
	// Ended before, and the platform still has its copy. A session of the
	// platform's own that the library ended without its asking comes back
	// once: refused, and forgotten, so that a later release of the address
	// names the platform's next session there. One the library opened stays
	// refused: every copy the platform has of it is stale.
	if (SessionRecord* ended = Find(mKnown, handle, RecordState::Ended, true)) {
		if (!ended->ours) {
			mKnown.Remove(ended);
			ended->platformKnows = false;
			mSpares.PushBack(ended);
		}
		return EndOfHandle::AlreadyEnded;
	}
	if (SessionRecord* open = Find(mKnown, handle, RecordState::Open, false)) {
		*record = open;
		return ClaimEnd(open, true) ? EndOfHandle::EndNow : EndOfHandle::Deferred;
	}
	// The platform's own session, never handed in. Claimed while it ends,
	// so that a second release meanwhile is refused; forgotten after.
	*record = ClaimUnknown(handle, true);
	return EndOfHandle::EndNow;
}

SessionRecord* SessionRegistry::ClaimUnknown(PostprocHandle handle, bool byPlatform)
{
	SessionRecord* record = NewRecord();
	if (!record)
		return nullptr;
	record->handle = handle;
	record->state = RecordState::Ending;
	record->platformKnows = true;
	record->platformAsked = byPlatform;
	record->uses.store(SessionRecord::kEndRequested);
	mKnown.PushFront(record);
	return record;
}

void SessionRegistry::Ended(SessionRecord* record)
{
	std::lock_guard<std::mutex> lock(mMutex);
	RP_ASSERT(record->state == RecordState::Ending);
	RP_ASSERT(!record->holders);
	RP_ASSERT(UsesIn(record->uses.load()) == 0);
	record->uses.store(0);
	record->state = RecordState::Ended;
	mKnown.Remove(record);
	// Open sessions stay ahead of the ended ones in the search. The
	// platform still has a copy of a session the library opened and
	// handed to it, and of one of its own that it did not ask to end.
	if (record->platformKnows && (record->ours || !record->platformAsked))
		mKnown.PushBack(record);
	else
		mSpares.PushBack(record);
}

SessionRegistry::State SessionRegistry::StateOf(PostprocHandle handle) const
{
	std::lock_guard<std::mutex> lock(mMutex);
	if (Find(mKnown, handle, RecordState::Open, false))
		return State::Open;
	return KnownAsEnded(handle) ? State::Ended : State::Unknown;
}

void SessionRegistry::LockForFork()
{
	mMutex.lock();
}

void SessionRegistry::UnlockAfterFork()
{
	mMutex.unlock();
}

SessionRecord* SessionRegistry::Find(const List& list, const void* handle,
				     SessionRecord::State state, bool onlyPlatformKnown) const
{
	for (SessionRecord* record = list.head; record; record = record->next) {
		if (record->handle == handle && record->state == state &&
		    (!onlyPlatformKnown || record->platformKnows))
			return record;
	}
	return nullptr;
}

bool SessionRegistry::KnownAsEnded(PostprocHandle handle) const
{
	for (const List* list : { &mKnown, &mSpares }) {
		if (Find(*list, handle, RecordState::Ending, false) ||
		    Find(*list, handle, RecordState::Ended, false))
			return true;
	}
	return false;
}

SessionRecord* SessionRegistry::NewRecord()
{
	SessionRecord* record = mSpares.PopFront();
	if (record) {
		Reset(record);
		return record;
	}
	return new (std::nothrow) SessionRecord();
}

bool SessionRegistry::ClaimEnd(SessionRecord* record, bool byPlatform)
{
	RP_ASSERT(record->state == RecordState::Open);
	record->state = RecordState::Ending;
	record->platformAsked = byPlatform;
	// Every copy is cleared before the engine hears of the end.
	for (SessionHolder* holder = record->holders; holder;) {
		SessionHolder* next = holder->mNextOfRecord;
		RP_ASSERT(holder->mRecord.load() == record);
		holder->mRecord.store(nullptr);
		holder->mNextOfRecord = nullptr;
		holder = next;
	}
	record->holders = nullptr;
	uint32_t before = record->uses.fetch_or(SessionRecord::kEndRequested);
	RP_ASSERT((before & SessionRecord::kEndRequested) == 0);
	return UsesIn(before) == 0;
}

void SessionRegistry::Hold(SessionHolder& holder, SessionRecord* record)
{
	RP_ASSERT(record->state == RecordState::Open);
	if (holder.mRecord.load() == record)
		return;
	Unhold(holder);
	holder.mRecord.store(record);
	holder.mNextOfRecord = record->holders;
	record->holders = &holder;
}

void SessionRegistry::Unhold(SessionHolder& holder)
{
	SessionRecord* record = holder.mRecord.load();
	if (!record)
		return;
	SessionHolder** link = &record->holders;
	while (*link != &holder) {
		// A holder is always in the list of the record it keeps.
		RP_ASSERT(*link != nullptr);
		link = &(*link)->mNextOfRecord;
	}
	*link = holder.mNextOfRecord;
	holder.mRecord.store(nullptr);
	holder.mNextOfRecord = nullptr;
}

void SessionRegistry::SupersedeEndedAt(PostprocHandle handle)
{
	while (SessionRecord* ended = Find(mKnown, handle, RecordState::Ended, true)) {
		mKnown.Remove(ended);
		ended->platformKnows = false;
		mSpares.PushBack(ended);
	}
}
