/*
 * Builds the whole report page as one string of HTML. AddStep and SetTrace fill the object first;
 * Page then joins the style sheet, the totals, one table row per step and the timeline section,
 * and changes nothing, so it can be called again. Text that comes from the run, such as notes,
 * file names and problems, passes through EscapeHtml where it enters the markup, while the pieces
 * the helpers return are already markup and are joined as they are. The steps and the trace stay
 * independent: an unreadable trace costs the page its timeline but not its table.
 */
#include "HtmlReport.h"

#include <cstdio>
#include <set>

#include "HtmlText.h"
#include "Timeline.h"

namespace demo {
namespace {

// Page puts this into the style element unescaped. The class names are shared by hand with the
// markup below: ok, failed and skipped, for instance, must match what OutcomeClass returns, or the
// results lose their colours.
const char kStyle[] = R"(
body { font-family: sans-serif; margin: 24px; color: #222; background: #fff; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 18px; margin: 28px 0 8px; }
p.meta { margin: 2px 0; color: #555; }
table.steps { border-collapse: collapse; width: 100%; }
table.steps th, table.steps td { border-bottom: 1px solid #ddd; padding: 6px 8px; text-align: left; vertical-align: top; }
table.steps th { background: #f3f3f3; }
td.time { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
td.client { font-family: monospace; }
.ok { color: #176c2e; font-weight: bold; }
.failed { color: #b00020; font-weight: bold; }
.skipped { color: #8a6d00; font-weight: bold; }
td.note { max-width: 260px; }
.pictures { display: flex; flex-wrap: nowrap; align-items: center; gap: 8px; }
figure { margin: 0; width: min-content; }
figure img { max-width: 160px; max-height: 90px; border: 1px solid #ccc; display: block; }
figcaption { font-size: 11px; color: #555; min-width: 100%; }
figcaption .file { white-space: nowrap; }
.arrow { font-size: 20px; color: #777; }
.picture-missing { color: #b00020; font-size: 12px; }
.timeline-box { border: 1px solid #ddd; }
svg.timeline { font-family: sans-serif; font-size: 11px; display: block; width: 100%; height: auto; }
svg.timeline .lane { fill: #000; fill-opacity: 0.035; }
svg.timeline .lane-name { fill: #333; }
svg.timeline .tick { stroke: #ccc; stroke-width: 0.5; }
svg.timeline .axis { fill: #666; font-size: 10px; }
svg.timeline g text { fill: #111; pointer-events: none; }
svg.timeline .slice rect { stroke: #555; stroke-width: 0.5; }
svg.timeline .counter { fill: none; stroke: #3a6ea5; stroke-width: 1.2; }
.timeline-missing { color: #b00020; }
)";

const char* OutcomeClass(Outcome outcome)
{
	switch (outcome) {
	case Outcome::Ok:
		return "ok";
	case Outcome::Failed:
		return "failed";
	default:
		return "skipped";
	}
}

// The role goes into the caption unescaped, so it must be plain markup-free text; Pictures passes
// literals.
std::string Figure(const ReportPicture& picture, const char* role)
{
	// A caption breaks between its words, never inside the file's name;
	// the figure is as wide as its picture or that name.
	const std::string caption = "<figcaption>" + std::string(role) + "<span class=\"file\">" +
				    EscapeHtml(picture.file) + "</span></figcaption>";
	// A missing thumbnail still gets a figure, with the reason in place of the image and no link,
	// so the file's name stays visible in the row.
	if (picture.dataUri.empty())
		return "<figure><span class=\"picture-missing\">no picture: " +
		       EscapeHtml(picture.problem) + "</span>" + caption + "</figure>";
	// The full-size file sits beside the report in the output folder.
	return "<figure><a href=\"" + EscapeHtml(picture.file) + "\"><img src=\"" + picture.dataUri +
	       "\" alt=\"" + EscapeHtml(picture.file) + "\"></a>" + caption + "</figure>";
}

std::string Pictures(const ReportStep& step)
{
	// Without outputs the input picture is left out too, as the arrow would point at nothing.
	if (step.outputs.empty())
		return "";
	std::string html = "<div class=\"pictures\">";
	if (!step.input.file.empty())
		html += Figure(step.input, "input: ") + "<span class=\"arrow\">&#8594;</span>";
	for (const ReportPicture& picture : step.outputs)
		html += Figure(picture, "");
	return html + "</div>";
}

// Rounds for display: 12.34 becomes "12.3". A text longer than the buffer would be cut by
// snprintf, not written past its end.
std::string OneDecimal(double value)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%.1f", value);
	return text;
}

} // namespace

// Takes the trace by value and moves it in, so a caller that is done with its own can hand it over
// without a copy.
void HtmlReport::SetTrace(Trace trace, int asyncRequests, const std::string& keptAt)
{
	mTrace = std::move(trace);
	mAsyncRequests = asyncRequests;
	mTraceKeptAt = keptAt;
}

// The request count also goes on the body element, where it remains when the trace is unreadable
// and the timeline's own sentence about it is not written.
std::string HtmlReport::Page() const
{
	return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
	       "<title>rp_demo report</title>\n<style>" +
	       std::string(kStyle) + "</style>\n</head>\n<body data-async-requests=\"" +
	       std::to_string(mAsyncRequests) + "\">\n<h1>rp_demo report</h1>\n" + Summary() +
	       "<h2>Steps</h2>\n<table class=\"steps\">\n<tr><th>#</th><th>step</th><th>client</th>"
	       "<th>result</th><th>time</th><th>note</th><th>pictures</th></tr>\n" +
	       StepRows() + "</table>\n" + TimelineSection() + "</body>\n</html>\n";
}

std::string HtmlReport::Summary() const
{
	int ok = 0, failed = 0, skipped = 0;
	double total = 0;
	for (const ReportStep& step : mSteps) {
		// Each comparison adds 1 or 0: outcomes ok, ok, skipped give 2, 0 and 1.
		ok += step.result.outcome == Outcome::Ok;
		failed += step.result.outcome == Outcome::Failed;
		skipped += step.result.outcome == Outcome::Skipped;
		total += step.result.milliseconds;
	}
	return "<p class=\"meta\">input: " + EscapeHtml(mInput) + "</p>\n<p class=\"meta\">" +
	       std::to_string(mSteps.size()) + " steps: " + std::to_string(ok) + " ok, " +
	       std::to_string(failed) + " failed, " + std::to_string(skipped) + " skipped; " +
	       OneDecimal(total) + " ms in the clients</p>\n";
}

std::string HtmlReport::StepRows() const
{
	std::string rows;
	for (size_t i = 0; i < mSteps.size(); i++) {
		const StepResult& r = mSteps[i].result;
		const char* outcome = OutcomeClass(r.outcome);
		// One word serves as both the cell's class and its text, so colour and wording cannot
		// disagree. Rows are numbered from 1.
		rows += "<tr class=\"step\"><td>" + std::to_string(i + 1) + "</td><td>" +
			EscapeHtml(r.step) + "</td><td class=\"client\">" + EscapeHtml(r.client) +
			"</td><td class=\"" + outcome + "\">" + outcome + "</td><td class=\"time\">" +
			OneDecimal(r.milliseconds) + " ms</td><td class=\"note\">" +
			EscapeHtml(r.note) + "</td><td>" + Pictures(mSteps[i]) + "</td></tr>\n";
	}
	return rows;
}

std::string HtmlReport::TimelineSection() const
{
	std::string html = "<h2>Request timeline</h2>\n";
	// Leaves before the spans, slices and times are used; the heading stays, followed by the
	// reason.
	if (!mTrace.readable)
		return html +
		       "<p class=\"timeline-missing\">No timeline: " + EscapeHtml(mTrace.problem) +
		       "</p>\n";
	// A set, because a thread usually has many spans: tids 7, 7 and 9 count as 2 threads.
	std::set<int64_t> threads;
	for (const TraceSpan& span : mTrace.spans)
		threads.insert(span.tid);
	// The paragraph stays open here so that the sentence about the kept trace can join it; it is
	// closed after that test.
	html += "<p class=\"meta\">" + std::to_string(mAsyncRequests) +
		" asynchronous requests sent, " + std::to_string(mTrace.slices.size()) +
		" in-flight slices drawn; spans on " + std::to_string(threads.size()) +
		" threads; " + Milliseconds(mTrace.end - mTrace.begin) +
		" from the first event to the last. Hover over a bar for its name and times.";
	if (!mTraceKeptAt.empty())
		html += " The trace is kept in " + EscapeHtml(mTraceKeptAt) +
			" (it opens in a trace viewer).";
	html += "</p>\n";
	for (const std::string& note : mTrace.notes)
		html += "<p class=\"meta\">Note: " + EscapeHtml(note) + "</p>\n";
	return html + "<div class=\"timeline-box\">\n" + Timeline::Svg(mTrace) + "</div>\n";
}

} // namespace demo
