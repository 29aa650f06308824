// The lines that the two RAW clients (unpack, to JPEG) write around their
// requests, as the shared steps in AsyncRequestCore need them. Each client
// fills one from its own log catalogue, where the texts, levels and line
// numbers stay.
#pragma once

#include <cstddef>

namespace rp {

template <typename Info>
struct RawClientLog {
	void (*nullRequest)();
	void (*request)(const Info& info);
	void (*invalidRequest)();
	void (*frameNumInFlight)(int frameNum);
	void (*destroyedFlag)(bool destroyed, const void* destroyedFlag);
	void (*completionDropped)();
	void (*destroyEnter)();
	void (*destroyed)(const void* destroyedFlag);
	void (*droppedRecords)(size_t count);
	void (*outOfMemory)(const char* function);
	const char* tag;
};

} // namespace rp
