// Zero-filling of plain records through the platform's bounded memset,
// with the record's size as both the capacity and the count.
#pragma once

#include <type_traits>

#include <securec.h>

template <typename Record>
inline void ZeroFill(Record& record)
{
	static_assert(std::is_trivially_copyable<Record>::value, "only plain records");
	memset_s(&record, sizeof(record), 0, sizeof(record));
}
