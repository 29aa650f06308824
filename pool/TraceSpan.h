// The library's trace points on the platform's trace API (cutils/trace.h),
// in the camera category. A span covers the scope it lives in: it begins
// when made and ends when it goes out of scope, so a call site is one line.
//
// Tracing off (the usual case on a device) costs each span the platform's
// enabled check, one load, and nothing else: no name is formatted, no
// allocation, lock or system call is made. A span that did not begin never
// ends, so a trace switched on meanwhile holds no end without its begin. Built with
// RP_NO_TRACE_POINTS, every trace point compiles to nothing.
#pragma once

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

// Whether the camera category is being traced now.
inline bool CameraTraceOn()
{
#ifdef RP_NO_TRACE_POINTS
	return false;
#else
	return atrace_is_tag_enabled(ATRACE_TAG_CAMERA) != 0;
#endif
}

class TraceSpan
{
public:
	// A span named `name`, a string that outlives the call.
	explicit TraceSpan(const char* name) : mBegun(CameraTraceOn())
	{
		if (mBegun)
			Begin(name);
	}

	// A span named "<name> <width>x<height>", formatted only when traced.
	TraceSpan(const char* name, int64_t width, int64_t height) : mBegun(CameraTraceOn())
	{
		if (mBegun)
			BeginSized(name, width, height);
	}

	~TraceSpan()
	{
		if (mBegun)
			End();
	}

	TraceSpan(const TraceSpan&) = delete;
	TraceSpan& operator=(const TraceSpan&) = delete;

private:
	static void Begin(const char* name);
	static void BeginSized(const char* name, int64_t width, int64_t height);
	static void End();

	bool mBegun;
};

} // namespace rp
