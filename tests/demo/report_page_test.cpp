// The report page and its parts: the timeline drawn from a trace (one
// slice per request, one lane per thread with spans, a hover title on
// each), the page around it (every step, pictures embedded, nothing
// fetched), and the thumbnails and text helpers it is made of.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "report/HtmlReport.h"
#include "report/HtmlText.h"
#include "report/Thumbnail.h"
#include "report/Timeline.h"
#include "RecorderSizedTrace.h"
#include "TraceFixture.h"
#include "report/TraceReader.h"

namespace {

size_t Count(const std::string& text, const std::string& what)
{
	size_t count = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		count++;
	return count;
}

std::string Attribute(const std::string& text, const std::string& name)
{
	std::smatch m;
	if (std::regex_search(text, m, std::regex(name + "=\"([^\"]*)\"")))
		return m[1];
	return "<none>";
}

TEST(TimelineTest, OneSliceEachAndOneLanePerThreadWithSpans)
{
	demo::Trace trace = demo::TraceReader::Parse(demo_test::kTwoThreadTrace);
	const std::string svg = demo::Timeline::Svg(trace);
	EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
	EXPECT_EQ(Attribute(svg, "data-slices"), "2");
	EXPECT_EQ(Attribute(svg, "data-span-threads"), "2");
	EXPECT_EQ(Count(svg, "<g class=\"slice\""), 2u);
	EXPECT_EQ(Count(svg, "<g class=\"span\" data-tid=\"10\""), 2u);
	EXPECT_EQ(Count(svg, "<g class=\"span\" data-tid=\"11\""), 2u);
	// Lanes named after the threads; the counter drawn as a line.
	EXPECT_NE(svg.find(">rp-engine-0 (11)</text>"), std::string::npos);
	EXPECT_NE(svg.find(">rp_demo (10)</text>"), std::string::npos);
	EXPECT_NE(svg.find("requests in flight"), std::string::npos);
	EXPECT_EQ(Count(svg, "<polyline class=\"counter\""), 1u);
	EXPECT_NE(svg.find("RawUnpack in flight (peak 2)"), std::string::npos);
	// Hover titles: name, start from the trace's first event, duration;
	// an apostrophe escaped.
	EXPECT_NE(svg.find("<title>RawUnpack frame 7\nstart 0.150 ms, 0.560 ms</title>"),
		  std::string::npos);
	EXPECT_NE(svg.find("<title>caller&#39;s completion\nstart 0.450 ms, 0.150 ms</title>"),
		  std::string::npos);
	// The first span starts at the plot's left edge; 0.9 ms across gives
	// ticks every 0.2 ms, with one decimal.
	EXPECT_NE(svg.find("<rect x=\"190.0\" y=\""), std::string::npos);
	EXPECT_NE(svg.find(">0.0 ms</text>"), std::string::npos);
	EXPECT_NE(svg.find(">0.8 ms</text>"), std::string::npos);
	EXPECT_EQ(Count(svg, "<text class=\"axis\""), 5u);
}

// True when the timeline of `trace` has an axis of 1 to 21 ticks.
bool BoundedAxis(const demo::Trace& trace)
{
	const size_t ticks = Count(demo::Timeline::Svg(trace), "<text class=\"axis\"");
	std::fprintf(stderr, "%zu ticks\n", ticks);
	return ticks >= 1 && ticks <= 21;
}

// Times at the ends of what a double holds, as a trace of valid JSON may
// give them: the reader leaves them out and says so; handed to the
// timeline directly, its axis keeps to a few ticks. In a child that an
// alarm ends: an axis that never reaches its end fails the test instead of
// hanging it.
TEST(TimelineTest, ExtremeTimesGiveABoundedAxisAndANote)
{
	const demo::Trace read = demo::TraceReader::Parse(R"({"traceEvents": [
		{"ph": "B", "name": "x", "ts": -1e308, "tid": 1},
		{"ph": "E", "ts": 1e308, "tid": 1}]})");
	demo::Trace made;
	made.readable = true;
	made.begin = -1e308;
	made.end = 1e308;
	made.threads.push_back({ 1, "t" });
	demo::TraceSpan span;
	span.tid = 1;
	span.name = "x";
	span.start = -1e308;
	span.end = 1e308;
	made.spans.push_back(span);
	for (const demo::Trace* trace : { &read, static_cast<const demo::Trace*>(&made) })
		EXPECT_EXIT(
			{
				alarm(20);
				std::_Exit(BoundedAxis(*trace) ? 0 : 1);
			},
			testing::ExitedWithCode(0), "");
	EXPECT_TRUE(read.readable);
	EXPECT_TRUE(read.spans.empty());
	ASSERT_EQ(read.notes.size(), 1u);
	EXPECT_NE(read.notes[0].find("2 events with a time out of range"), std::string::npos)
		<< read.notes[0];
}

// True when `text` reads and draws as `shape` says.
bool ReadAndDrawnWhole(const std::string& text, const demo_test::RecorderSizedTraceShape& shape)
{
	demo::Trace trace = demo::TraceReader::Parse(text);
	const std::string svg = demo::Timeline::Svg(trace);
	std::fprintf(stderr, "%zu threads, %zu spans, %zu slices, %zu counters\n",
		     trace.threads.size(), trace.spans.size(), trace.slices.size(),
		     trace.counters.size());
	return trace.readable && trace.threads.size() == shape.threads &&
	       trace.spans.size() == shape.spans && trace.slices.size() == shape.slices &&
	       trace.counters.size() == shape.counters &&
	       Attribute(svg, "data-slices") == std::to_string(shape.slices) &&
	       Count(svg, "<g class=\"span\"") == shape.spans;
}

// Twice as many events as the recorder keeps, shaped so that a cost per
// event that grows with the threads, the requests in flight or the
// counters shows; read and drawn whole. The alarm is a generous bound (the
// work takes a few seconds, under the sanitizers too), so that a reader or
// timeline whose cost grows with the square of the events (over a minute
// here) fails instead of running on; the time itself is measured by
// bench/report_bench.
TEST(TimelineTest, TwiceTheRecordersTraceIsReadAndDrawnWhole)
{
	demo_test::RecorderSizedTraceShape shape;
	const std::string text = demo_test::RecorderSizedTrace(2 * 262144 / 16, &shape);
	EXPECT_EXIT(
		{
			alarm(60);
			std::_Exit(ReadAndDrawnWhole(text, shape) ? 0 : 1);
		},
		testing::ExitedWithCode(0), "");
}

TEST(TimelineTest, OverlappingSlicesGetRowsOfTheirOwn)
{
	// Three requests, the first two in flight together: two rows.
	demo::Trace trace = demo::TraceReader::Parse(R"({"traceEvents": [
		{"ph": "b", "name": "r1", "cat": "c", "id": 1, "ts": 0, "tid": 1},
		{"ph": "b", "name": "r2", "cat": "c", "id": 2, "ts": 10, "tid": 1},
		{"ph": "e", "cat": "c", "id": 1, "ts": 20, "tid": 1},
		{"ph": "e", "cat": "c", "id": 2, "ts": 30, "tid": 1},
		{"ph": "b", "name": "r3", "cat": "c", "id": 3, "ts": 40, "tid": 1},
		{"ph": "e", "cat": "c", "id": 3, "ts": 50, "tid": 1}]})");
	const std::string svg = demo::Timeline::Svg(trace);
	std::regex sliceRect("<g class=\"slice\"[^>]*><rect x=\"[0-9.]+\" y=\"([0-9.]+)\"");
	std::vector<std::string> rows;
	for (auto it = std::sregex_iterator(svg.begin(), svg.end(), sliceRect);
	     it != std::sregex_iterator(); ++it)
		rows.push_back((*it)[1]);
	ASSERT_EQ(rows.size(), 3u);
	EXPECT_NE(rows[0], rows[1]);
	EXPECT_EQ(rows[0], rows[2]); // r3 reuses the first row
	EXPECT_EQ(Attribute(svg, "data-span-threads"), "0");
}

demo::ReportStep Step(const char* name, demo::Outcome outcome, const char* note)
{
	demo::ReportStep step;
	step.result.step = name;
	step.result.client = "MirrorClient<&>";
	step.result.outcome = outcome;
	step.result.milliseconds = 1.25;
	step.result.note = note;
	return step;
}

TEST(HtmlReportTest, EveryStepWithItsPicturesAndTheTimeline)
{
	demo::HtmlReport report("synthetic <scene>");
	demo::ReportStep mirror = Step("Mirror", demo::Outcome::Ok, "in place");
	mirror.input = { "base.jpg", "data:image/jpeg;base64,AAAA", "" };
	mirror.outputs.push_back({ "mirror.jpg", "data:image/jpeg;base64,BBBB", "" });
	report.AddStep(mirror);
	demo::ReportStep failed = Step("Encode", demo::Outcome::Failed, "no space \"left\"");
	failed.outputs.push_back({ "encode.jpg", "", "cannot read it" });
	report.AddStep(failed);
	report.AddStep(Step("RAW unpack", demo::Outcome::Skipped, "needs a RAW input"));
	report.SetTrace(demo::TraceReader::Parse(demo_test::kTwoThreadTrace), 2, "/tmp/t.json");
	const std::string page = report.Page();

	EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
	EXPECT_EQ(Attribute(page, "data-async-requests"), "2");
	EXPECT_EQ(Count(page, "<tr class=\"step\">"), 3u);
	EXPECT_NE(page.find("3 steps: 1 ok, 1 failed, 1 skipped; 3.8 ms in the clients"),
		  std::string::npos);
	EXPECT_NE(page.find("input: synthetic &lt;scene&gt;"), std::string::npos);
	EXPECT_NE(page.find("MirrorClient&lt;&amp;&gt;"), std::string::npos);
	EXPECT_NE(page.find("no space &quot;left&quot;"), std::string::npos);
	// The changed picture's input beside its result; a missing picture
	// says why instead of an image that cannot load.
	EXPECT_NE(page.find("<img src=\"data:image/jpeg;base64,AAAA\""), std::string::npos);
	EXPECT_NE(page.find("&#8594;"), std::string::npos);
	EXPECT_EQ(Count(page, "<img "), 2u);
	EXPECT_NE(page.find("no picture: cannot read it"), std::string::npos);
	// A caption may break after "input:", never inside the file's name.
	EXPECT_NE(page.find("<figcaption>input: <span class=\"file\">base.jpg</span></figcaption>"),
		  std::string::npos);
	EXPECT_NE(page.find("figcaption .file { white-space: nowrap; }"), std::string::npos);
	EXPECT_EQ(page.find("overflow-wrap: anywhere"), std::string::npos);
	// The timeline scales to the page's width rather than scrolling.
	EXPECT_NE(
		page.find(
			"svg.timeline { font-family: sans-serif; font-size: 11px; display: block; "
			"width: 100%; height: auto; }"),
		std::string::npos);
	EXPECT_EQ(page.find("overflow-x"), std::string::npos);
	EXPECT_NE(page.find("<td class=\"failed\">failed</td>"), std::string::npos);
	EXPECT_NE(page.find("<td class=\"skipped\">skipped</td>"), std::string::npos);
	// The timeline and where the trace is kept.
	EXPECT_NE(page.find("2 asynchronous requests sent, 2 in-flight slices drawn; spans on 2 "
			    "threads"),
		  std::string::npos);
	EXPECT_NE(page.find("kept in /tmp/t.json"), std::string::npos);
	EXPECT_EQ(Count(page, "<svg "), 1u);
	// Self-contained: no script, no stylesheet or font from elsewhere;
	// the one URL is the SVG namespace, which nothing fetches.
	EXPECT_EQ(page.find("<script"), std::string::npos);
	EXPECT_EQ(page.find("<link"), std::string::npos);
	EXPECT_EQ(page.find("url("), std::string::npos);
	EXPECT_EQ(Count(page, "http"), 1u);
}

TEST(HtmlReportTest, AMissingTraceLeavesThePageAndSaysWhy)
{
	demo::HtmlReport report("scene");
	report.AddStep(Step("Mirror", demo::Outcome::Ok, ""));
	report.SetTrace(demo::TraceReader::Parse("{\"traceEvents\": ["), 6, "");
	const std::string page = report.Page();
	EXPECT_EQ(Count(page, "<tr class=\"step\">"), 1u);
	EXPECT_NE(page.find("<p class=\"timeline-missing\">No timeline: the trace is not valid "
			    "JSON: the document ends early"),
		  std::string::npos);
	EXPECT_EQ(page.find("<svg"), std::string::npos);
	EXPECT_EQ(Attribute(page, "data-async-requests"), "6");
}

TEST(HtmlTextTest, Base64AndEscapes)
{
	// RFC 4648's test vectors: every length modulo three.
	const struct {
		const char* data;
		const char* base64;
	} cases[] = {
		{ "", "" },
		{ "f", "Zg==" },
		{ "fo", "Zm8=" },
		{ "foo", "Zm9v" },
		{ "foob", "Zm9vYg==" },
		{ "fooba", "Zm9vYmE=" },
		{ "foobar", "Zm9vYmFy" },
	};
	for (const auto& c : cases)
		EXPECT_EQ(demo::Base64(reinterpret_cast<const uint8_t*>(c.data), std::strlen(c.data)),
			  c.base64);
	const uint8_t high[] = { 0xff, 0xfe, 0x00 };
	EXPECT_EQ(demo::Base64(high, 3), "//4A");
	EXPECT_EQ(demo::EscapeHtml("<a href=\"x\">'&'</a>"),
		  "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
	EXPECT_EQ(demo::Milliseconds(1234.5), "1.234 ms");
}

// A JPEG of a gradient, width by height, made with TurboJPEG.
std::vector<uint8_t> GradientJpeg(int width, int height)
{
	std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
	for (size_t i = 0; i < rgb.size(); i++)
		rgb[i] = static_cast<unsigned char>(i / 3 % static_cast<size_t>(width) * 255 / width);
	tjhandle encoder = tjInitCompress();
	unsigned char* jpeg = nullptr;
	unsigned long size = 0;
	EXPECT_EQ(tjCompress2(encoder, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size,
			      TJSAMP_420, 90, 0),
		  0);
	std::vector<uint8_t> out(jpeg, jpeg + size);
	tjFree(jpeg);
	tjDestroy(encoder);
	return out;
}

void JpegSize(const std::vector<uint8_t>& jpeg, int* width, int* height)
{
	tjhandle decoder = tjInitDecompress();
	int subsampling = 0, colourspace = 0;
	EXPECT_EQ(tjDecompressHeader3(decoder, const_cast<unsigned char*>(jpeg.data()), jpeg.size(),
				      width, height, &subsampling, &colourspace),
		  0);
	tjDestroy(decoder);
}

TEST(ThumbnailTest, ShrinksToTheLargestScaleThatFits)
{
	const struct {
		int width, height, maxWidth;
		int thumbWidth, thumbHeight;
	} cases[] = {
		{ 1920, 1080, 240, 240, 135 }, // 1/8
		{ 960, 540, 240, 240, 135 },   // 1/4
		{ 640, 480, 240, 240, 180 },   // 3/8
		{ 200, 100, 240, 200, 100 },   // already small: as it is
		{ 4000, 3000, 240, 500, 375 }, // even 1/8 is wider: the smallest scale
	};
	for (const auto& c : cases) {
		std::vector<uint8_t> thumb;
		std::string error;
		ASSERT_TRUE(demo::Thumbnail::Make(GradientJpeg(c.width, c.height), c.maxWidth, &thumb, &error))
			<< error;
		int width = 0, height = 0;
		JpegSize(thumb, &width, &height);
		EXPECT_EQ(width, c.thumbWidth) << c.width << "x" << c.height;
		EXPECT_EQ(height, c.thumbHeight) << c.width << "x" << c.height;
	}
}

TEST(ThumbnailTest, NotAJpegIsRefused)
{
	std::vector<uint8_t> thumb;
	std::string error;
	const std::vector<uint8_t> text = { 'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g' };
	EXPECT_FALSE(demo::Thumbnail::Make(text, 240, &thumb, &error));
	EXPECT_NE(error.find("not a JPEG"), std::string::npos) << error;
	// A JPEG cut short after its header: the decode says so.
	std::vector<uint8_t> cut = GradientJpeg(640, 480);
	cut.resize(cut.size() / 4);
	EXPECT_FALSE(demo::Thumbnail::Make(cut, 240, &thumb, &error));
	EXPECT_TRUE(thumb.empty());
}

} // namespace
