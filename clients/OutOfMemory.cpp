#include "OutOfMemory.h"

#include <new>

#include "Log.h"

namespace rp {

void LogOutOfMemory(const char* tag, const char* function)
{
	RP_LOG(kLogError, tag, "%s: out of memory", function);
}

void ReserveRecordEntries(PostprocProcessParams& record, size_t outputs)
{
	record.inputBuffers.reserve(1);
	record.outputBuffers.reserve(outputs);
}

bool ReserveEntries(PostprocProcessParams& record, size_t outputs)
{
	try {
		ReserveRecordEntries(record, outputs);
	} catch (const std::bad_alloc&) {
		return false;
	}
	return true;
}

bool CopyName(std::string& to, const std::string& from)
{
	// Assignment builds the new text before it lets the old one go.
	try {
		to = from;
	} catch (const std::bad_alloc&) {
		return false;
	}
	return true;
}

} // namespace rp
