// The host trace stand-in's recording: a buffer of events taken once, when
// recording starts, and filled without a lock from any thread; the
// threads' names as they were at each thread's first event; the JSON
// document written from both.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace hosttrace {

enum class Phase : char {
	Begin = 'B',
	End = 'E',
	AsyncBegin = 'b',
	AsyncEnd = 'e',
	Counter = 'C',
};

// One recorded event. `ready` turns 1 (release) once the rest is written,
// so that a flush on another thread takes only complete events.
struct Event {
	static constexpr size_t kNameChars = 56; // longer names are cut
	uint8_t ready;
	char phase;
	int32_t tid;
	int64_t timeNs; // CLOCK_MONOTONIC
	int64_t value;  // the cookie of an async event, a counter's value
	char name[kNameChars];
};
static_assert(sizeof(Event) == 80, "the buffer's stated size");

struct ThreadName {
	static constexpr size_t kChars = 16; // as pthread_getname_np gives it
	uint8_t ready;
	int32_t tid;
	char name[kChars];
};

class TraceRecorder
{
public:
	// The process's recorder. Never destroyed: engine threads may still
	// record while the process exits.
	static TraceRecorder& Instance();

	// Takes the buffer (RP_TRACE_MAX_EVENTS events, else the default) and
	// starts recording into `path`. False for an empty path, a trace already
	// started, or a buffer that cannot be had.
	bool Start(const std::string& path);
	bool IsOn() const { return mOn.load(std::memory_order_acquire); }
	// Whether this process started the trace (a forked child did not).
	bool StartedHere() const;
	std::string Path() const;

	// Records one event of the calling thread; a full buffer counts it as
	// dropped. Does nothing while recording is off.
	void Record(Phase phase, const char* name, int64_t value);

	// Writes the document into a new file of this process's own that then
	// replaces `Path()`. False when it cannot be written; WriteError says
	// why.
	bool Flush();
	// Flush at the process's exit: a failure that the program was not
	// already told of by its own Flush is one line on the standard error.
	void FlushAtExit();
	// Why the last write failed, naming the file; empty after one that
	// succeeded.
	std::string WriteError() const;

	size_t Capacity() const { return mCapacity; }
	uint64_t Dropped() const { return mDropped.load(std::memory_order_relaxed); }

private:
	static constexpr size_t kMaxThreads = 4096;

	TraceRecorder() = default;
	int32_t CallingThread();
	bool FlushLocked();
	void WriteDocument(std::FILE* file) const;
	void WriteThreadNames(std::FILE* file, int pid) const;
	void WriteEvents(std::FILE* file, int pid, int64_t* lastTimeNs) const;
	static void WriteEvent(std::FILE* file, int pid, const Event& event, const char* name);

	std::atomic<bool> mOn{ false };
	Event* mEvents = nullptr; // published by mOn
	size_t mCapacity = 0;
	std::atomic<uint64_t> mNext{ 0 };
	std::atomic<uint64_t> mDropped{ 0 };
	ThreadName* mThreads = nullptr;
	std::atomic<size_t> mNextThread{ 0 };

	// Start and Flush; the path and the starting process are set once,
	// under it.
	mutable std::mutex mControlMutex;
	std::string mPath;
	int mStartPid = 0;
	std::string mWriteError;
};

} // namespace hosttrace
