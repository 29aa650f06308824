/*
 * Moving or releasing a use nulls its record pointer, so each use is given back once.
 */
#include "SessionUse.h"

#include <utility>

#include "PostprocAdapter.h"
#include "SessionRecord.h"

SessionUse::SessionUse(SessionUse&& other) noexcept
	: mAdapter(other.mAdapter), mRecord(std::exchange(other.mRecord, nullptr))
{
}

SessionUse& SessionUse::operator=(SessionUse&& other) noexcept
{
	if (this != &other) {
		// Overwriting mRecord first would lose the use held until now.
		Release();
		mAdapter = other.mAdapter;
		mRecord = std::exchange(other.mRecord, nullptr);
	}
	return *this;
}

PostprocHandle SessionUse::Handle() const
{
	return mRecord ? mRecord->handle : nullptr;
}

void SessionUse::EndAfterUse()
{
	// mRecord stays set, as Release must still give the use back.
	if (mRecord)
		mAdapter->EndAfterUse(mRecord);
}

void SessionUse::Release()
{
	// Cleared first, so the destructor after an explicit Release does nothing.
	SessionRecord* record = std::exchange(mRecord, nullptr);
	if (record)
		mAdapter->Unuse(record);
}
