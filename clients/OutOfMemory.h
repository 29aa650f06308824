// What every client does when the heap refuses it: no exception may leave
// the library, so an allocation that can fail is made where a refusal can
// still be turned into the kind's failure status, before anything of the
// client, the engine or the caller has changed.
#pragma once

#include <cstddef>
#include <string>

#include "PostprocRecords.h"

namespace rp {

// The one error line of a refused allocation: "<function>: out of memory".
void LogOutOfMemory(const char* tag, const char* function);

// Room for one input and `outputs` output entries, so that filling the
// record cannot fail afterwards. Throws std::bad_alloc.
void ReserveRecordEntries(PostprocProcessParams& record, size_t outputs);

// The same for callers that turn a refusal into a status: false when
// memory is refused.
bool ReserveEntries(PostprocProcessParams& record, size_t outputs);

// `to` = `from`; false, with `to` unchanged, when memory is refused.
bool CopyName(std::string& to, const std::string& from);

} // namespace rp
