#include "TraceSpan.h"

#include "TraceName.h"

namespace rp {

#ifdef RP_NO_TRACE_POINTS

void TraceSpan::Begin(const char*)
{
}

void TraceSpan::BeginSized(const char*, int64_t, int64_t)
{
}

void TraceSpan::End()
{
}

#else

void TraceSpan::Begin(const char* name)
{
	atrace_begin(ATRACE_TAG_CAMERA, name);
}

void TraceSpan::BeginSized(const char* name, int64_t width, int64_t height)
{
	TraceName sized;
	sized.Add(name).Add(" ").Add(width).Add("x").Add(height);
	atrace_begin(ATRACE_TAG_CAMERA, sized.Text());
}

// Checked again: once tracing is switched off, an end has nothing to pair
// with in the recording.
void TraceSpan::End()
{
	atrace_end(ATRACE_TAG_CAMERA);
}

#endif

} // namespace rp
