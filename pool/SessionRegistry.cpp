#include "SessionRegistry.h"

#include <algorithm>
#include <iterator>
#include <utility>

SessionRegistry::Room::Room(Room&& other) noexcept
	: mRegistry(other.mRegistry), mNode(std::move(other.mNode))
{
	other.mRegistry = nullptr;
}

SessionRegistry::Room::~Room()
{
	if (mRegistry)
		mRegistry->GiveBackSlot();
}

SessionRegistry::Room SessionRegistry::TakeRoom()
{
	Room room;
	{
		std::lock_guard<std::mutex> lock(mMutex);
		if (mFreeSlots > 0) {
			mFreeSlots--;
			room.mRegistry = this;
			return room;
		}
	}
	std::set<PostprocHandle> scratch;
	scratch.insert(nullptr);
	room.mNode = scratch.extract(scratch.begin());
	return room;
}

void SessionRegistry::Opened(Room room, PostprocHandle handle)
{
	std::lock_guard<std::mutex> lock(mMutex);
	ForgetEnded(handle);
	// An engine that gives an open session's handle again has one session
	// under it, listed once.
	if (IsOpen(handle))
		return;
	if (room.mRegistry) {
		// The slot stays taken, now by the session.
		room.mRegistry = nullptr;
		*std::find(std::begin(mOpen), std::end(mOpen), PostprocHandle{ nullptr }) = handle;
		return;
	}
	room.mNode.value() = handle;
	mOpenBeyond.insert(std::move(room.mNode));
}

SessionRegistry::Claim SessionRegistry::EndOf(PostprocHandle handle)
{
	std::lock_guard<std::mutex> lock(mMutex);
	if (handle && RemoveOpen(handle)) {
		NoteEnded(handle);
		return Claim::Ours;
	}
	if (WasEnded(handle))
		return Claim::AlreadyEnded;
	// A null handle is nobody's session; it is passed on every time.
	if (handle)
		NoteEnded(handle);
	return Claim::Foreign;
}

SessionRegistry::State SessionRegistry::StateOf(PostprocHandle handle) const
{
	std::lock_guard<std::mutex> lock(mMutex);
	if (handle && IsOpen(handle))
		return State::Open;
	return WasEnded(handle) ? State::Ended : State::Unknown;
}

void SessionRegistry::HandedIn(PostprocHandle handle)
{
	std::lock_guard<std::mutex> lock(mMutex);
	ForgetEnded(handle);
}

void SessionRegistry::LockForFork()
{
	mMutex.lock();
}

void SessionRegistry::UnlockAfterFork()
{
	mMutex.unlock();
}

void SessionRegistry::GiveBackSlot()
{
	std::lock_guard<std::mutex> lock(mMutex);
	mFreeSlots++;
}

bool SessionRegistry::IsOpen(PostprocHandle handle) const
{
	return std::find(std::begin(mOpen), std::end(mOpen), handle) != std::end(mOpen) ||
	       mOpenBeyond.count(handle) != 0;
}

bool SessionRegistry::RemoveOpen(PostprocHandle handle)
{
	PostprocHandle* slot = std::find(std::begin(mOpen), std::end(mOpen), handle);
	if (slot != std::end(mOpen)) {
		*slot = nullptr;
		mFreeSlots++;
		return true;
	}
	// The node goes back to the heap: only sessions beyond the table have
	// one, and ending one of them is no request path.
	return mOpenBeyond.erase(handle) != 0;
}

bool SessionRegistry::WasEnded(PostprocHandle handle) const
{
	return handle && std::find(std::begin(mEnded), std::end(mEnded), handle) != std::end(mEnded);
}

void SessionRegistry::NoteEnded(PostprocHandle handle)
{
	mEnded[mNextEnded] = handle;
	mNextEnded = (mNextEnded + 1) % kEndedKept;
}

void SessionRegistry::ForgetEnded(PostprocHandle handle)
{
	std::replace(std::begin(mEnded), std::end(mEnded), handle, PostprocHandle{ nullptr });
}
