// The names in the host trace's document: valid UTF-8 JSON whatever bytes
// the trace points, the threads and the program are named with, and every
// end naming the span it closes, so that viewers that pair begins and ends
// by name draw the spans that viewers pairing them by nesting draw.
#include <gtest/gtest.h>

#include <errno.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <cutils/trace.h>

#include "ChildProcess.h"
#include "TraceFile.h"
#include "hostplatform/HostTrace.h"

namespace {

using tracetest::InChild;
using tracetest::TraceFile;

constexpr const char* kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// The longest name a trace keeps, in bytes.
constexpr size_t kNameBytes = 55;

std::string TracePath(const char* name)
{
	return std::string(RP_TRACE_TEST_DIR) + "/" + name + "-" + std::to_string(getpid()) + ".json";
}

class HostTraceText : public testing::Test
{
protected:
	void TearDown() override { std::remove(mPath.c_str()); }
	std::string mPath;
};

struct NameCase {
	const char* what;
	std::string given;
	std::string read; // the name the document gives back
};

std::string Fill(size_t bytes)
{
	return std::string(bytes, 'a');
}

std::string Replaced(int times)
{
	std::string text;
	for (int i = 0; i < times; i++)
		text += kReplacement;
	return text;
}

const std::vector<NameCase>& NameCases()
{
	static const std::vector<NameCase> cases = {
		// Cut at 55 bytes, inside a character: the whole character goes.
		{ "cut inside a 2-byte character",
		  Fill(54) + "\xC3\xA9"
			     "tail",
		  Fill(54) },
		{ "cut after a 3-byte character's first byte", Fill(54) + "\xE2\x82\xAC", Fill(54) },
		{ "cut after a 3-byte character's second byte",
		  Fill(53) + "\xE2\x82\xAC"
			     "x",
		  Fill(53) },
		{ "cut inside a 4-byte character",
		  Fill(52) + "\xF0\x9F\x98\x80"
			     "x",
		  Fill(52) },
		{ "a character that ends at the cut stays",
		  Fill(53) + "\xC3\xA9"
			     "x",
		  Fill(53) + "\xC3\xA9" },
		{ "a name that fits is kept whole", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
		  "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80" },
		// Bytes that are no UTF-8: one U+FFFD per maximal ill-formed part.
		{ "a byte that starts nothing", "bad \xFF byte", "bad " + Replaced(1) + " byte" },
		{ "a stray continuation byte", "lone \x80", "lone " + Replaced(1) },
		{ "a sequence cut short inside the name", "\xE2\x82x", Replaced(1) + "x" },
		{ "an overlong form", "\xC0\xAF", Replaced(2) },
		{ "an overlong 3-byte form", "\xE0\x80\xAF", Replaced(3) },
		{ "a surrogate", "\xED\xA0\x80", Replaced(3) },
		{ "beyond U+10FFFF", "\xF4\x90\x80\x80", Replaced(4) },
		// Control characters escaped, read back as they were.
		{ "control characters", "tab\there\nbell\x07 unit\x1F del\x7F",
		  "tab\there\nbell\x07 unit\x1F del\x7F" },
		{ "quotes and backslashes", "say \"hi\" \\o/", "say \"hi\" \\o/" },
	};
	return cases;
}

TEST_F(HostTraceText, EveryNameReadsBackAsUtf8)
{
	mPath = TracePath("names");
	ASSERT_TRUE(InChild([&] {
		if (!hostplatform::StartTrace(mPath))
			return false;
		for (const NameCase& c : NameCases()) {
			atrace_begin(ATRACE_TAG_CAMERA, c.given.c_str());
			atrace_end(ATRACE_TAG_CAMERA);
		}
		return true;
	}));
	TraceFile trace(mPath);
	ASSERT_EQ(trace.Error(), "");
	EXPECT_TRUE(trace.Problems().empty()) << testing::PrintToString(trace.Problems());
	ASSERT_EQ(trace.Spans().size(), NameCases().size());
	for (size_t i = 0; i < NameCases().size(); i++) {
		const NameCase& c = NameCases()[i];
		EXPECT_EQ(trace.Spans()[i].name, c.read) << c.what;
		EXPECT_LE(trace.Spans()[i].name.size(), kNameBytes + 0u) << c.what;
	}
}

// A thread's name as the kernel keeps it (15 bytes, cut wherever), one
// with bytes that are no UTF-8, and the program's name.
TEST_F(HostTraceText, ThreadAndProgramNamesReadBackAsUtf8)
{
	mPath = TracePath("thread-names");
	ASSERT_TRUE(InChild([&] {
		static char program[] = "rp\xFF"
					"demo";
		program_invocation_short_name = program;
		if (!hostplatform::StartTrace(mPath))
			return false;
		std::thread cut([] {
			// Nine 2-byte characters: the kernel keeps 15 bytes, half of the
			// eighth.
			prctl(PR_SET_NAME, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3"
					   "\xA9\xC3\xA9\xC3\xA9");
			atrace_begin(ATRACE_TAG_CAMERA, "on the cut thread");
			atrace_end(ATRACE_TAG_CAMERA);
		});
		cut.join();
		std::thread bad([] {
			pthread_setname_np(pthread_self(), "\xC3(engine\x01");
			atrace_begin(ATRACE_TAG_CAMERA, "on the bad thread");
			atrace_end(ATRACE_TAG_CAMERA);
		});
		bad.join();
		return true;
	}));
	TraceFile trace(mPath);
	ASSERT_EQ(trace.Error(), "");
	auto cut = trace.SpansNamed("on the cut thread");
	auto bad = trace.SpansNamed("on the bad thread");
	ASSERT_EQ(cut.size(), 1u);
	ASSERT_EQ(bad.size(), 1u);
	EXPECT_EQ(trace.ThreadNames().at(cut[0].tid),
		  "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
	EXPECT_EQ(trace.ThreadNames().at(bad[0].tid), std::string(kReplacement) + "(engine\x01");
	EXPECT_EQ(trace.ProcessName(), std::string("rp") + kReplacement + "demo");
}

// Each end carries its span's name, on its thread, however the spans nest;
// an end whose begin came before the trace started is left out, as it
// closes nothing in the document.
TEST_F(HostTraceText, EveryEndNamesTheSpanItCloses)
{
	mPath = TracePath("end-names");
	ASSERT_TRUE(InChild([&] {
		atrace_begin(ATRACE_TAG_CAMERA, "begun before the trace");
		if (!hostplatform::StartTrace(mPath))
			return false;
		atrace_begin(ATRACE_TAG_CAMERA, "outer");
		atrace_begin(ATRACE_TAG_CAMERA, "inner");
		std::thread other([] {
			atrace_begin(ATRACE_TAG_CAMERA, "on another thread");
			atrace_end(ATRACE_TAG_CAMERA);
		});
		other.join();
		atrace_end(ATRACE_TAG_CAMERA);
		atrace_begin(ATRACE_TAG_CAMERA, "second inner");
		atrace_end(ATRACE_TAG_CAMERA);
		atrace_end(ATRACE_TAG_CAMERA);
		atrace_end(ATRACE_TAG_CAMERA); // "begun before the trace"
		return true;
	}));
	TraceFile trace(mPath);
	ASSERT_EQ(trace.Error(), "");
	EXPECT_TRUE(trace.Problems().empty()) << testing::PrintToString(trace.Problems());
	std::vector<std::string> ends;
	for (const auto& event : trace.Events())
		if (event.phase == 'E')
			ends.push_back(event.name);
	EXPECT_EQ(ends,
		  (std::vector<std::string>{ "on another thread", "inner", "second inner", "outer" }));
	ASSERT_EQ(trace.SpansNamed("outer").size(), 1u);
	ASSERT_EQ(trace.SpansNamed("second inner").size(), 1u);
	EXPECT_TRUE(trace.Encloses(trace.SpansNamed("outer")[0], trace.SpansNamed("second inner")[0]));
}

} // namespace
