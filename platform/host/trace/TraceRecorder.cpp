/*
 * Records trace events from many threads into a preallocated array and writes them out as one
 * trace-event JSON document. Start allocates the event and thread tables and then sets mOn, which
 * Record checks before touching either. Writers claim slots with atomic counters and set each
 * slot's ready flag last, while Flush, under the control mutex, walks the same slots and skips
 * those not yet ready. A flush consumes nothing, so each one rewrites the document from the first
 * event, and recording goes on meanwhile.
 */
#include "TraceRecorder.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "hostplatform/HostTrace.h"

namespace hosttrace {

namespace {

// The calling thread's id in the trace, 0 until its first event. Initial
// exec: a first use takes no allocation.
__attribute__((tls_model("initial-exec"))) thread_local int32_t tThreadId = 0;

// A forked child's one thread is not the parent's: it takes its own id at
// its next event.
void ForgetThreadInChild()
{
	tThreadId = 0;
}

int64_t MonotonicNs()
{
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Cuts by bytes to fit: with a room of 56, at most 55 bytes are kept and the terminator follows. A
// null name becomes an empty one; room must be at least 1, or room - 1 would wrap.
void CopyName(char* to, size_t room, const char* from)
{
	if (!from)
		from = "";
	size_t length = strnlen(from, room - 1);
	memcpy(to, from, length);
	to[length] = '\0';
}

size_t EventLimitFromEnvironment()
{
	// Read once per process, when its trace starts.
	const char* text = getenv("RP_TRACE_MAX_EVENTS"); // NOLINT(concurrency-mt-unsafe)
	if (!text || !*text)
		return hostplatform::kTraceEventLimit;
	char* end = nullptr;
	// strtoull reports an out-of-range number only through errno, so an older error must be
	// cleared first.
	errno = 0;
	unsigned long long limit = strtoull(text, &end, 10);
	// The whole text must be a nonzero number, otherwise the default holds: "500" gives 500, while
	// "12k" stops at the k and "0" is refused.
	if (errno != 0 || *end != '\0' || limit == 0)
		return hostplatform::kTraceEventLimit;
	return static_cast<size_t>(limit);
}

// A JSON string: quotes, backslashes and control characters escaped.
void WriteJsonString(std::FILE* file, const char* text)
{
	std::fputc('"', file);
	for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; c++) {
		if (*c == '"' || *c == '\\')
			std::fprintf(file, "\\%c", *c);
		else if (*c < 0x20)
			std::fprintf(file, "\\u%04x", *c);
		else
			std::fputc(*c, file);
	}
	std::fputc('"', file);
}

// The format counts in microseconds, so the nanoseconds become three decimals: 1234567 ns is
// written as 1234.567. The zero padding matters, as 1005 ns must read 1.005.
void WriteTime(std::FILE* file, int64_t timeNs)
{
	std::fprintf(file, "\"ts\":%lld.%03lld", static_cast<long long>(timeNs / 1000),
		     static_cast<long long>(timeNs % 1000));
}

} // namespace

TraceRecorder& TraceRecorder::Instance()
{
	static TraceRecorder* const recorder = new TraceRecorder();
	return *recorder;
}

bool TraceRecorder::Start(const std::string& path)
{
	std::lock_guard<std::mutex> lock(mControlMutex);
	if (path.empty() || IsOn())
		return false;
	size_t capacity = EventLimitFromEnvironment();
	// calloc: the pages are taken as events fill them.
	auto* events = static_cast<Event*>(std::calloc(capacity, sizeof(Event)));
	auto* threads = static_cast<ThreadName*>(std::calloc(kMaxThreads, sizeof(ThreadName)));
	if (!events || !threads) {
		// Either allocation may be the one that failed; free accepts null, and no member has been
		// set yet, so a later Start can try again.
		std::free(events);
		std::free(threads);
		return false;
	}
	mEvents = events;
	mThreads = threads;
	mCapacity = capacity;
	mPath = path;
	mStartPid = static_cast<int>(getpid());
	pthread_atfork(nullptr, nullptr, ForgetThreadInChild);
	// Last, after the tables and capacity are set: the release pairs with the acquire in IsOn, so
	// a thread that sees recording on also sees them.
	mOn.store(true, std::memory_order_release);
	return true;
}

bool TraceRecorder::StartedHere() const
{
	// A forked child inherits mOn and mStartPid, so only comparing with the current process id
	// tells it from the parent.
	std::lock_guard<std::mutex> lock(mControlMutex);
	return IsOn() && mStartPid == static_cast<int>(getpid());
}

std::string TraceRecorder::Path() const
{
	std::lock_guard<std::mutex> lock(mControlMutex);
	return IsOn() ? mPath : std::string();
}

int32_t TraceRecorder::CallingThread()
{
	if (tThreadId != 0)
		return tThreadId;
	tThreadId = static_cast<int32_t>(syscall(SYS_gettid));
	// Each thread takes one slot at its first event and never gives it back. Past kMaxThreads a
	// thread still gets its id and records events, but its name is not kept.
	size_t slot = mNextThread.fetch_add(1, std::memory_order_relaxed);
	if (slot < kMaxThreads) {
		ThreadName& entry = mThreads[slot];
		entry.tid = tThreadId;
		if (pthread_getname_np(pthread_self(), entry.name, sizeof(entry.name)) != 0)
			entry.name[0] = '\0';
		__atomic_store_n(&entry.ready, 1, __ATOMIC_RELEASE);
	}
	return tThreadId;
}

void TraceRecorder::Record(Phase phase, const char* name, int64_t value)
{
	if (!IsOn())
		return;
	int32_t tid = CallingThread();
	// The increment gives each event a slot of its own, so relaxed order is enough; the ready flag
	// publishes the contents. The counter keeps growing once the buffer is full, so readers must
	// clamp it to the capacity.
	uint64_t index = mNext.fetch_add(1, std::memory_order_relaxed);
	if (index >= mCapacity) {
		mDropped.fetch_add(1, std::memory_order_relaxed);
		return;
	}
	Event& event = mEvents[index];
	event.phase = static_cast<char>(phase);
	event.tid = tid;
	event.timeNs = MonotonicNs();
	event.value = value;
	CopyName(event.name, sizeof(event.name), name);
	__atomic_store_n(&event.ready, 1, __ATOMIC_RELEASE);
}

bool TraceRecorder::Flush()
{
	std::lock_guard<std::mutex> lock(mControlMutex);
	if (!IsOn())
		return false;
	// Written beside the trace, then put in its place: a reader never sees
	// half a document.
	std::string partial = mPath + ".partial";
	std::FILE* file = std::fopen(partial.c_str(), "w");
	if (!file)
		return false;
	bool written = WriteDocument(file);
	// fclose stands first so that the file is closed even after a failed write, and because
	// buffered data may fail to reach the file only then.
	written = std::fclose(file) == 0 && written;
	if (!written || std::rename(partial.c_str(), mPath.c_str()) != 0) {
		std::remove(partial.c_str());
		return false;
	}
	return true;
}

bool TraceRecorder::WriteDocument(std::FILE* file) const
{
	int pid = static_cast<int>(getpid());
	std::fprintf(file, "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[\n");
	std::fprintf(file,
		     "{\"ph\":\"M\",\"name\":\"process_name\",\"pid\":%d,\"tid\":%d,"
		     "\"args\":{\"name\":",
		     pid, pid);
	WriteJsonString(file, program_invocation_short_name);
	// This first entry has no comma before it; every later entry starts with its own, so the list
	// stays valid JSON whichever entries are skipped.
	std::fprintf(file, "}}");
	WriteThreadNames(file, pid);
	int64_t lastTimeNs = 0;
	WriteEvents(file, pid, &lastTimeNs);
	uint64_t dropped = Dropped();
	if (dropped > 0) {
		// Also on the timeline, where a reader looks first.
		std::fprintf(file,
			     ",\n{\"ph\":\"i\",\"s\":\"g\",\"cat\":\"camera\",\"name\":\"trace "
			     "buffer full: %llu events dropped\",\"pid\":%d,\"tid\":%d,",
			     static_cast<unsigned long long>(dropped), pid, pid);
		WriteTime(file, lastTimeNs);
		std::fputc('}', file);
	}
	std::fprintf(file, "\n],\"otherData\":{\"eventLimit\":%zu,\"droppedEvents\":%llu}}\n",
		     mCapacity, static_cast<unsigned long long>(dropped));
	return std::ferror(file) == 0;
}

void TraceRecorder::WriteThreadNames(std::FILE* file, int pid) const
{
	size_t threads = mNextThread.load(std::memory_order_relaxed);
	if (threads > kMaxThreads)
		threads = kMaxThreads;
	for (size_t i = 0; i < threads; i++) {
		const ThreadName& entry = mThreads[i];
		if (!__atomic_load_n(&entry.ready, __ATOMIC_ACQUIRE) || !entry.name[0])
			continue;
		std::fprintf(file,
			     ",\n{\"ph\":\"M\",\"name\":\"thread_name\",\"pid\":%d,\"tid\":%d,"
			     "\"args\":{\"name\":",
			     pid, entry.tid);
		WriteJsonString(file, entry.name);
		std::fprintf(file, "}}");
	}
}

void TraceRecorder::WriteEvents(std::FILE* file, int pid, int64_t* lastTimeNs) const
{
	uint64_t events = mNext.load(std::memory_order_relaxed);
	if (events > mCapacity)
		events = mCapacity;
	for (uint64_t i = 0; i < events; i++) {
		const Event& event = mEvents[i];
		// Still being written on its thread: left to the next flush.
		if (!__atomic_load_n(&event.ready, __ATOMIC_ACQUIRE))
			continue;
		// Slots are claimed before the clock is read, so buffer order need not be time order; the
		// latest time is therefore tracked as a maximum.
		if (event.timeNs > *lastTimeNs)
			*lastTimeNs = event.timeNs;
		std::fprintf(file, ",\n{\"ph\":\"%c\",\"cat\":\"camera\",\"pid\":%d,\"tid\":%d,",
			     event.phase, pid, event.tid);
		WriteTime(file, event.timeNs);
		// An end event needs no name: viewers match it to the latest open begin on the same
		// thread.
		if (event.phase != static_cast<char>(Phase::End)) {
			std::fprintf(file, ",\"name\":");
			WriteJsonString(file, event.name);
		}
		// Async events may end on another thread, so they are paired by id, here the cookie as a
		// string: 7 gives "id":"7".
		if (event.phase == static_cast<char>(Phase::AsyncBegin) ||
		    event.phase == static_cast<char>(Phase::AsyncEnd))
			std::fprintf(file, ",\"id\":\"%lld\"", static_cast<long long>(event.value));
		if (event.phase == static_cast<char>(Phase::Counter))
			std::fprintf(file, ",\"args\":{\"value\":%lld}",
				     static_cast<long long>(event.value));
		std::fputc('}', file);
	}
}

} // namespace hosttrace
