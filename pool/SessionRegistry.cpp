#include "SessionRegistry.h"

#include <algorithm>
#include <iterator>

SessionRegistry::Entry SessionRegistry::NewEntry()
{
	std::set<PostprocHandle> scratch;
	scratch.insert(nullptr);
	return scratch.extract(scratch.begin());
}

void SessionRegistry::Opened(Entry entry, PostprocHandle handle)
{
	entry.value() = handle;
	std::lock_guard<std::mutex> lock(mMutex);
	ForgetEnded(handle);
	mOpen.insert(std::move(entry));
}

SessionRegistry::Claim SessionRegistry::EndOf(PostprocHandle handle)
{
	std::lock_guard<std::mutex> lock(mMutex);
	auto open = mOpen.find(handle);
	if (open != mOpen.end()) {
		mOpen.erase(open);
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
	if (mOpen.count(handle) != 0)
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
