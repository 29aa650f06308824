// The library's trace points on the platform's trace API (cutils/trace.h),
// in the camera category. A span covers the scope it lives in: it begins
// when made and ends when it goes out of scope, so a call site is one line.
//
// A span of its own (a public operation, a completion) asks the platform's
// enabled check. A nested one (an engine call, a native-handle lookup, the
// caller's completion function) is traced only while a traced span is open
// somewhere in the process: while none is, it costs one load of the
// library's count of them and does not ask the platform. Tracing off (the
// usual case on a device) a request thus pays the platform's check once per
// operation and one load per nested point, and nothing else: no name is
// formatted, no allocation, lock or system call is made. A span that did
// not begin never ends, so a trace switched on meanwhile holds no end
// without its begin. Built with RP_NO_TRACE_POINTS, every trace point
// compiles to nothing.
#pragma once

#include <atomic>
#include <cstdint>

#ifndef RP_NO_TRACE_POINTS
#include <cutils/trace.h>
#endif

namespace rp {

#ifdef RP_NO_TRACE_POINTS
constexpr bool kTracePointsBuilt = false;
#else
constexpr bool kTracePointsBuilt = true;
#endif

// Whether the camera category is being traced now: the platform's check.
inline bool CameraTraceOn()
{
#ifdef RP_NO_TRACE_POINTS
	return false;
#else
	return atrace_is_tag_enabled(ATRACE_TAG_CAMERA) != 0;
#endif
}

// Spans of their own that began and have not ended, on every thread.
// Declared hidden, as its definition is: read PC-relative, not through the
// GOT.
[[gnu::visibility("hidden")]] extern std::atomic<int32_t> gTracedSpansOpen;

// Whether a traced span is open anywhere (a relaxed load suffices: a
// span's own thread sees its count). Only then is a trace point inside one
// traced, and then as the platform says.
inline bool TracedSpanOpen()
{
	return kTracePointsBuilt &&
	       __builtin_expect(gTracedSpansOpen.load(std::memory_order_relaxed) != 0, 0);
}

class TraceSpan
{
public:
	enum Nesting { kNested };

	// A span of its own named `name`, a string that outlives the call.
	explicit TraceSpan(const char* name) : mBegun(CameraTraceOn()), mCounted(mBegun)
	{
		if (__builtin_expect(mBegun, 0))
			BeginCounted(name);
	}

	// A span of its own named "<name> <width>x<height>", formatted only
	// when traced.
	TraceSpan(const char* name, int64_t width, int64_t height)
		: mBegun(CameraTraceOn()), mCounted(mBegun)
	{
		if (__builtin_expect(mBegun, 0))
			BeginSized(name, width, height);
	}

	// A nested span: TraceSpan span("GetNativeHandle", TraceSpan::kNested).
	// Untraced, one load of the count; the platform is asked out of line.
	TraceSpan(const char* name, Nesting) : mBegun(false), mCounted(false)
	{
		if (TracedSpanOpen())
			mBegun = BeginIfTraced(name);
	}

	~TraceSpan()
	{
		if (__builtin_expect(mBegun, 0))
			End(mCounted);
	}

	TraceSpan(const TraceSpan&) = delete;
	TraceSpan& operator=(const TraceSpan&) = delete;

private:
	// The traced work, out of line and apart from the hot code (cold), so
	// that an untraced span stays a check and a jump beside its scope.

	// Begins a nested span if the platform traces: whether it began.
	[[gnu::cold, gnu::noinline]] static bool BeginIfTraced(const char* name);
	[[gnu::cold, gnu::noinline]] static void BeginCounted(const char* name);
	[[gnu::cold, gnu::noinline]] static void BeginSized(const char* name, int64_t width,
							    int64_t height);
	[[gnu::cold, gnu::noinline]] static void End(bool counted);

	bool mBegun;
	bool mCounted;
};

} // namespace rp
