#include "TraceSpan.h"

#include "TraceName.h"

namespace rp {

std::atomic<int32_t> gTracedSpansOpen{ 0 };

#ifdef RP_NO_TRACE_POINTS

bool TraceSpan::BeginIfTraced(const char*)
{
	return false;
}

void TraceSpan::BeginCounted(const char*)
{
}

void TraceSpan::BeginSized(const char*, int64_t, int64_t)
{
}

void TraceSpan::End(bool)
{
}

#else

bool TraceSpan::BeginIfTraced(const char* name)
{
	if (!CameraTraceOn())
		return false;
	atrace_begin(ATRACE_TAG_CAMERA, name);
	return true;
}

void TraceSpan::BeginCounted(const char* name)
{
	gTracedSpansOpen.fetch_add(1, std::memory_order_relaxed);
	atrace_begin(ATRACE_TAG_CAMERA, name);
}

void TraceSpan::BeginSized(const char* name, int64_t width, int64_t height)
{
	TraceName sized;
	sized.Add(name).Add(" ").Add(width).Add("x").Add(height);
	BeginCounted(sized.Text());
}

// Checked again: once tracing is switched off, an end has nothing to pair
// with in the recording. The count falls whatever the platform says.
void TraceSpan::End(bool counted)
{
	atrace_end(ATRACE_TAG_CAMERA);
	if (counted)
		gTracedSpansOpen.fetch_sub(1, std::memory_order_relaxed);
}

#endif

} // namespace rp
