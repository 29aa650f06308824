// The report's request timeline: a trace drawn as inline SVG. One lane per
// thread with its spans stacked by nesting depth, a lane of the
// asynchronous requests in flight (one slice each), one small chart per
// counter, a time axis in milliseconds from the trace's first event. Every
// span and slice carries a <title>, which a browser shows on hover, with
// its name, start and duration.
#pragma once

#include <string>

#include "TraceReader.h"

namespace demo {

class Timeline
{
public:
	// The <svg> element; data-slices and data-span-threads on it give the
	// number of slices drawn and of threads with spans.
	static std::string Svg(const Trace& trace);

private:
	explicit Timeline(const Trace& trace);

	double X(double time) const;
	void DrawAxis();
	void DrawSlices();
	void DrawCounters();
	void DrawThreads();
	void DrawBar(const char* cssClass, const std::string& extra, const std::string& name,
		     double start, double end, bool open, double y);
	void LaneLabel(const std::string& text, double y, double height);

	const Trace& mTrace;
	double mRange; // microseconds across the plot, finite and positive
	double mScale; // pixels per microsecond
	double mY = 0; // top of the next lane
	std::string mBody;
};

} // namespace demo
