#include "TraceRecorder.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "JsonText.h"
#include "ReplacingFile.h"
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

// A name longer than the room is cut between characters: the trace shows
// a shorter name, not a broken one.
void CopyName(char* to, size_t room, const char* from)
{
	if (!from)
		from = "";
	size_t length = strnlen(from, room - 1);
	if (from[length] != '\0')
		length = CutAtCharacter(from, length);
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

void WriteJsonText(std::FILE* file, const char* text)
{
	WriteJsonString(file, text, std::strlen(text));
}

// A thread's name as the kernel keeps it: cut at 15 bytes, possibly inside
// a character.
void WriteThreadName(std::FILE* file, const char* name)
{
	size_t length = strnlen(name, ThreadName::kChars - 1);
	if (length == ThreadName::kChars - 1)
		length = CutAtCharacter(name, length);
	WriteJsonString(file, name, length);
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
	return FlushLocked();
}

void TraceRecorder::FlushAtExit()
{
	std::lock_guard<std::mutex> lock(mControlMutex);
	// The program learnt of a failure that its own flush met (FlushTrace
	// answered false); the same failure again is not news.
	const std::string before = mWriteError;
	if (!FlushLocked() && mWriteError != before)
		std::fprintf(stderr, "host trace: %s\n", mWriteError.c_str());
}

std::string TraceRecorder::WriteError() const
{
	std::lock_guard<std::mutex> lock(mControlMutex);
	return mWriteError;
}

bool TraceRecorder::FlushLocked()
{
	if (!IsOn())
		return false;
	try {
		mWriteError.clear();
		// Written beside the trace, then put in its place: a reader never
		// sees half a document. A write that failed is found and named by
		// the commit.
		ReplacingFile file;
		if (!file.Open(mPath, &mWriteError))
			return false;
		WriteDocument(file.Stream());
		return file.Commit(&mWriteError);
	} catch (const std::bad_alloc&) {
		// Short enough for the string's own small buffer: no allocation.
		mWriteError = std::string();
		mWriteError.assign("out of memory");
	}
	return false;
}

void TraceRecorder::WriteDocument(std::FILE* file) const
{
	int pid = static_cast<int>(getpid());
	std::fprintf(file, "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[\n");
	std::fprintf(file,
		     "{\"ph\":\"M\",\"name\":\"process_name\",\"pid\":%d,\"tid\":%d,"
		     "\"args\":{\"name\":",
		     pid, pid);
	WriteJsonText(file, program_invocation_short_name);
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
		WriteThreadName(file, entry.name);
		std::fprintf(file, "}}");
	}
}

void TraceRecorder::WriteEvents(std::FILE* file, int pid, int64_t* lastTimeNs) const
{
	// Each thread's open spans, innermost last: the platform's end names no
	// span, a viewer that pairs begins and ends by name needs it on the end.
	std::unordered_map<int32_t, std::vector<const char*>> openSpans;
	uint64_t events = mNext.load(std::memory_order_relaxed);
	if (events > mCapacity)
		events = mCapacity;
	for (uint64_t i = 0; i < events; i++) {
		const Event& event = mEvents[i];
		// Still being written on its thread: left to the next flush. It is
		// that thread's last event, so its spans stay in order.
		if (!__atomic_load_n(&event.ready, __ATOMIC_ACQUIRE))
			continue;
		const char* name = event.name;
		if (event.phase == static_cast<char>(Phase::Begin)) {
			openSpans[event.tid].push_back(event.name);
		} else if (event.phase == static_cast<char>(Phase::End)) {
			std::vector<const char*>& open = openSpans[event.tid];
			// Its begin came before the trace started: it closes nothing here.
			if (open.empty())
				continue;
			name = open.back();
			open.pop_back();
		}
		if (event.timeNs > *lastTimeNs)
			*lastTimeNs = event.timeNs;
		WriteEvent(file, pid, event, name);
	}
}

void TraceRecorder::WriteEvent(std::FILE* file, int pid, const Event& event, const char* name)
{
	std::fprintf(file, ",\n{\"ph\":\"%c\",\"cat\":\"camera\",\"pid\":%d,\"tid\":%d,",
		     event.phase, pid, event.tid);
	WriteTime(file, event.timeNs);
	std::fprintf(file, ",\"name\":");
	WriteJsonText(file, name);
	if (event.phase == static_cast<char>(Phase::AsyncBegin) ||
	    event.phase == static_cast<char>(Phase::AsyncEnd))
		std::fprintf(file, ",\"id\":\"%lld\"", static_cast<long long>(event.value));
	if (event.phase == static_cast<char>(Phase::Counter))
		std::fprintf(file, ",\"args\":{\"value\":%lld}", static_cast<long long>(event.value));
	std::fputc('}', file);
}

} // namespace hosttrace
