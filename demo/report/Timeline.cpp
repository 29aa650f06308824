#include "Timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <queue>
#include <set>
#include <unordered_map>

#include "HtmlText.h"

namespace demo {
namespace {

// The drawing's own units; the page scales it to its width.
constexpr double kLabelWidth = 190; // lane names on the left
constexpr double kPlotWidth = 1000; // the run's time across
constexpr double kRowHeight = 16;
constexpr double kLaneGap = 8;
constexpr double kAxisHeight = 26;
constexpr double kCounterHeight = 28;
// About eight ticks are asked for; this many at most are drawn, whatever
// the numbers.
constexpr double kMaxTicks = 20;

std::string Number(double value)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%.1f", value);
	return text;
}

// A stable colour per name, so that one operation looks the same on
// every thread; the hue spreads names apart.
std::string ColourOf(const std::string& name)
{
	uint32_t hash = 2166136261u;
	for (char c : name)
		hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
	return "hsl(" + std::to_string(hash % 360) + ",55%,62%)";
}

// A value as a label shows it: whole numbers without a point.
std::string Value(double value)
{
	char text[32];
	std::snprintf(text, sizeof(text), value == std::trunc(value) ? "%.0f" : "%.3g", value);
	return text;
}

// The step between axis ticks: 1, 2 or 5 times a power of ten, giving
// about eight ticks over `range` microseconds (finite and positive).
double TickStep(double range)
{
	double rough = range / 8;
	double power = std::pow(10.0, std::floor(std::log10(rough)));
	for (double factor : { 1.0, 2.0, 5.0 })
		if (factor * power >= rough)
			return factor * power;
	return 10 * power;
}

// A tick's label with as many decimals as the step between ticks needs.
std::string TickLabel(double microseconds, double step)
{
	const int decimals = step >= 1000 ? 0 : step >= 100 ? 1 : step >= 10 ? 2 : 3;
	char text[48];
	std::snprintf(text, sizeof(text), "%.*f ms", decimals, microseconds / 1000.0);
	return text;
}

// Rows for slices that overlap in time: each goes into the first row free
// at its start. Returns the row of each slice, in the slices' order.
// O(n log n): rows in use wait by their end, free rows by their number.
std::vector<int> PackRows(const std::vector<TraceSlice>& slices, int* rows)
{
	std::vector<size_t> order(slices.size());
	for (size_t i = 0; i < order.size(); i++)
		order[i] = i;
	std::stable_sort(order.begin(), order.end(),
			 [&](size_t a, size_t b) { return slices[a].start < slices[b].start; });
	using RowEnd = std::pair<double, int>; // (end, row)
	std::priority_queue<RowEnd, std::vector<RowEnd>, std::greater<RowEnd>> busy;
	std::priority_queue<int, std::vector<int>, std::greater<int>> freeRows;
	std::vector<int> rowOf(slices.size(), 0);
	int count = 0;
	for (size_t index : order) {
		while (!busy.empty() && busy.top().first <= slices[index].start) {
			freeRows.push(busy.top().second);
			busy.pop();
		}
		int row = count;
		if (freeRows.empty()) {
			count++;
		} else {
			row = freeRows.top();
			freeRows.pop();
		}
		busy.emplace(slices[index].end, row);
		rowOf[index] = row;
	}
	*rows = count;
	return rowOf;
}

} // namespace

std::string Timeline::Svg(const Trace& trace)
{
	Timeline timeline(trace);
	timeline.DrawAxis();
	timeline.DrawSlices();
	timeline.DrawCounters();
	timeline.DrawThreads();

	std::set<int64_t> spanThreads;
	for (const TraceSpan& span : trace.spans)
		spanThreads.insert(span.tid);
	const double width = kLabelWidth + kPlotWidth + 10;
	// The drawing's units are pixels at its own width; the page's style
	// scales it to the width there is.
	return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"timeline\" width=\"" +
	       Number(width) + "\" height=\"" + Number(timeline.mY) + "\" viewBox=\"0 0 " +
	       Number(width) + " " + Number(timeline.mY) + "\" data-slices=\"" +
	       std::to_string(trace.slices.size()) + "\" data-span-threads=\"" +
	       std::to_string(spanThreads.size()) + "\">\n" + timeline.mBody + "</svg>\n";
}

Timeline::Timeline(const Trace& trace) : mTrace(trace)
{
	// A trace of one instant still gets a visible width. The reader keeps
	// times within 2^53 us; a trace made otherwise still gets a finite,
	// positive range.
	mRange = std::max(trace.end - trace.begin, 1.0);
	if (!(mRange <= std::numeric_limits<double>::max()))
		mRange = std::numeric_limits<double>::max();
	mScale = kPlotWidth / mRange;
}

double Timeline::X(double time) const
{
	return kLabelWidth + (time - mTrace.begin) * mScale;
}

void Timeline::DrawAxis()
{
	const double step = TickStep(mRange);
	// Counted, not stepped to the end: a step too small to move a huge
	// time on would never get there.
	const int ticks = static_cast<int>(std::min(mRange / step + 0.001, kMaxTicks)) + 1;
	for (int i = 0; i < ticks; i++) {
		const double t = i * step;
		const double x = kLabelWidth + t * mScale;
		mBody += "<line class=\"tick\" x1=\"" + Number(x) + "\" y1=\"18\" x2=\"" +
			 Number(x) + "\" y2=\"100%\"/>\n<text class=\"axis\" x=\"" + Number(x) +
			 "\" y=\"12\" text-anchor=\"middle\">" + TickLabel(t, step) + "</text>\n";
	}
	mY = kAxisHeight;
}

void Timeline::DrawBar(const char* cssClass, const std::string& extra, const std::string& name,
		       double start, double end, bool open, double y)
{
	const double x = X(start);
	// The shortest span still shows as a line one pixel wide.
	const double width = std::max((end - start) * mScale, 1.0);
	std::string title = name + "\nstart " + Milliseconds(start - mTrace.begin) + ", " +
			    (open ? "not ended, " : "") + Milliseconds(end - start);
	mBody += "<g class=\"" + std::string(cssClass) + "\"" + extra + "><rect x=\"" + Number(x) +
		 "\" y=\"" + Number(y + 1) + "\" width=\"" + Number(width) + "\" height=\"" +
		 Number(kRowHeight - 2) + "\" fill=\"" + ColourOf(name) + "\"/><title>" +
		 EscapeHtml(title) + "</title>";
	// A name inside its bar when it fits (about 6 px a character).
	if (width > 6.0 * static_cast<double>(name.size()) + 6)
		mBody += "<text x=\"" + Number(x + 3) + "\" y=\"" + Number(y + kRowHeight - 4) +
			 "\">" + EscapeHtml(name) + "</text>";
	mBody += "</g>\n";
}

void Timeline::LaneLabel(const std::string& text, double y, double height)
{
	mBody += "<rect class=\"lane\" x=\"0\" y=\"" + Number(y) + "\" width=\"100%\" height=\"" +
		 Number(height) + "\"/>\n<text class=\"lane-name\" x=\"4\" y=\"" + Number(y + 12) +
		 "\">" + EscapeHtml(text) + "</text>\n";
}

void Timeline::DrawSlices()
{
	if (mTrace.slices.empty())
		return;
	int rows = 0;
	std::vector<int> rowOf = PackRows(mTrace.slices, &rows);
	LaneLabel("requests in flight", mY, rows * kRowHeight);
	for (size_t i = 0; i < mTrace.slices.size(); i++) {
		const TraceSlice& slice = mTrace.slices[i];
		DrawBar("slice", " data-category=\"" + EscapeHtml(slice.category) + "\"",
			slice.name, slice.start, slice.end, slice.open, mY + rowOf[i] * kRowHeight);
	}
	mY += rows * kRowHeight + kLaneGap;
}

void Timeline::DrawCounters()
{
	for (const TraceCounter& counter : mTrace.counters) {
		double peak = 0, low = 0;
		for (const auto& sample : counter.samples) {
			peak = std::max(peak, sample.second);
			low = std::min(low, sample.second);
		}
		LaneLabel(counter.name + " (peak " + Value(peak) + ")", mY, kCounterHeight);
		// A step line: each value holds until the next sample; the lane
		// spans the values from the lowest (0 or below) to the peak.
		const double base = mY + kCounterHeight - 2;
		const double unit = peak > low ? (kCounterHeight - 6) / (peak - low) : 0;
		const auto y = [&](double value) { return Number(base - (value - low) * unit); };
		std::string points;
		double value = 0;
		for (const auto& sample : counter.samples) {
			points += Number(X(sample.first)) + "," + y(value) + " ";
			value = sample.second;
			points += Number(X(sample.first)) + "," + y(value) + " ";
		}
		points += Number(X(mTrace.end)) + "," + y(value);
		mBody += "<polyline class=\"counter\" points=\"" + points + "\"><title>" +
			 EscapeHtml(counter.name) + "</title></polyline>\n";
		mY += kCounterHeight + kLaneGap;
	}
}

void Timeline::DrawThreads()
{
	// Each thread's spans, found in one pass.
	std::unordered_map<int64_t, size_t> threadOf;
	for (size_t i = 0; i < mTrace.threads.size(); i++)
		threadOf.emplace(mTrace.threads[i].tid, i);
	std::vector<std::vector<const TraceSpan*>> spansOf(mTrace.threads.size());
	std::vector<int> depthOf(mTrace.threads.size(), -1);
	for (const TraceSpan& span : mTrace.spans) {
		auto found = threadOf.find(span.tid);
		if (found == threadOf.end())
			continue;
		spansOf[found->second].push_back(&span);
		depthOf[found->second] = std::max(depthOf[found->second], span.depth);
	}
	for (size_t i = 0; i < mTrace.threads.size(); i++) {
		const TraceThread& thread = mTrace.threads[i];
		const int depth = depthOf[i];
		if (depth < 0)
			continue; // named, but nothing ran on it
		const double height = (depth + 1) * kRowHeight;
		LaneLabel((thread.name.empty() ? "thread" : thread.name) + " (" +
				  std::to_string(thread.tid) + ")",
			  mY, height);
		const std::string tid = " data-tid=\"" + std::to_string(thread.tid) + "\"";
		for (const TraceSpan* span : spansOf[i])
			DrawBar("span", tid, span->name, span->start, span->end, span->open,
				mY + span->depth * kRowHeight);
		mY += height + kLaneGap;
	}
}

} // namespace demo
