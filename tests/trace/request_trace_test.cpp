// The asynchronous kinds' trace on its own: slots as cookies, the table's
// limit, requests submitted before the trace started, a slice ended by its
// cookie while another request of the same number is in flight, and many
// threads submitting and finishing at once. Each case uses a trace object of its own and reads back only the
// events of its kind name; submissions are made inside a traced span, as
// the clients make them inside their operation's.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "trace/RequestTrace.h"
#include "trace/TraceSpan.h"
#include "TraceFile.h"
#include "hostplatform/HostTrace.h"

namespace {

using rp::RequestTrace;
using tracetest::TraceFile;

std::string TracePath()
{
	return std::string(RP_TRACE_TEST_DIR) + "/requests-" + std::to_string(getpid()) + ".json";
}

void StartOnce()
{
	if (!hostplatform::TraceFilePath().empty())
		return;
	// Registered first, the removal runs after the exit-time write.
	std::atexit([] { std::remove(TracePath().c_str()); });
	ASSERT_TRUE(hostplatform::StartTrace(TracePath()));
}

// The slices and the counter of one kind, read back.
struct KindTrace {
	std::vector<tracetest::Slice> slices;
	std::vector<int64_t> counter;
	std::vector<std::string> problems;
};

KindTrace Read(const std::string& kind)
{
	EXPECT_TRUE(hostplatform::FlushTrace());
	TraceFile trace(hostplatform::TraceFilePath());
	EXPECT_EQ(trace.Error(), "");
	KindTrace read;
	for (const auto& slice : trace.Slices())
		if (slice.name.rfind(kind + " frame ", 0) == 0)
			read.slices.push_back(slice);
	read.counter = trace.CounterValues(kind + " in flight");
	read.problems = trace.Problems();
	return read;
}

// A kind of its own per case (the table is large: not on the stack).
std::unique_ptr<RequestTrace> NewKind(const char* kind, const char* counter)
{
	return std::make_unique<RequestTrace>(kind, counter);
}

using Cookie = RequestTrace::Cookie;

TEST(RequestTrace, TheTableLimitsTracedRequestsAndFreedSlotsAreTakenAgain)
{
	StartOnce();
	auto trace = NewKind("Limit", "Limit in flight");
	const int requests = RequestTrace::kSlots + 6;
	std::vector<Cookie> cookies(requests);
	{
		rp::TraceSpan operation("submitting operation");
		for (int frame = 0; frame < requests; frame++)
			cookies[frame] = trace->Submitted(frame);
		// Past the limit nothing was traced; a freed slot serves the next.
		for (int frame = RequestTrace::kSlots; frame < requests; frame++)
			EXPECT_EQ(cookies[frame], RequestTrace::kUntraced);
		trace->Finished(cookies[0]);
		Cookie again = trace->Submitted(0);
		EXPECT_EQ(again, cookies[0]);
		trace->Finished(again);
	}
	for (int frame = 1; frame < requests; frame++)
		trace->Finished(cookies[frame]);

	KindTrace read = Read("Limit");
	EXPECT_TRUE(read.problems.empty()) << testing::PrintToString(read.problems);
	EXPECT_EQ(read.slices.size(), static_cast<size_t>(RequestTrace::kSlots) + 1);
	std::set<std::string> ids;
	for (const auto& slice : read.slices) {
		ids.insert(slice.id);
		EXPECT_GE(slice.end, slice.begin);
	}
	EXPECT_EQ(ids.size(), static_cast<size_t>(RequestTrace::kSlots));
	ASSERT_FALSE(read.counter.empty());
	int64_t highest = 0;
	for (int64_t value : read.counter)
		highest = std::max(highest, value);
	EXPECT_EQ(highest, RequestTrace::kSlots);
	EXPECT_EQ(read.counter.back(), 0);
}

// Two requests under one number (two clients, or a completion that
// resubmits its own number before it finishes): each cookie ends its own
// slice, whichever finishes first; an untraced request ends nothing.
TEST(RequestTrace, EachCookieEndsItsOwnSliceUnderOneNumber)
{
	StartOnce();
	auto trace = NewKind("Seen", "Seen in flight");
	Cookie first;
	Cookie second;
	{
		rp::TraceSpan operation("submitting operation");
		first = trace->Submitted(7);
		second = trace->Submitted(7);
	}
	ASSERT_NE(first, RequestTrace::kUntraced);
	ASSERT_NE(second, RequestTrace::kUntraced);
	EXPECT_NE(first, second);
	trace->Finished(RequestTrace::kUntraced);
	KindTrace open = Read("Seen");
	EXPECT_EQ(open.counter, (std::vector<int64_t>{ 1, 2 }));
	trace->Finished(second);
	trace->Finished(first);
	KindTrace read = Read("Seen");
	EXPECT_TRUE(read.problems.empty()) << testing::PrintToString(read.problems);
	ASSERT_EQ(read.slices.size(), 2u);
	for (const auto& slice : read.slices)
		EXPECT_EQ(slice.name, "Seen frame 7");
	// The later submission ended first.
	auto byId = [&](Cookie cookie) {
		for (const auto& slice : read.slices)
			if (slice.id == std::to_string(cookie))
				return slice;
		ADD_FAILURE() << "no slice of cookie " << cookie;
		return tracetest::Slice{};
	};
	EXPECT_LT(byId(second).end, byId(first).end);
	EXPECT_EQ(read.counter, (std::vector<int64_t>{ 1, 2, 1, 0 }));
}

TEST(RequestTrace, ThreadsSubmittingAndFinishingAtOnceEndEverySliceOnce)
{
	StartOnce();
	auto trace = NewKind("Threads", "Threads in flight");
	constexpr int kThreads = 8;
	constexpr int kPerThread = 500;
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++) {
		threads.emplace_back([&trace] {
			rp::TraceSpan operation("submitting operation");
			// Ten requests in flight per thread, every thread on one table,
			// all threads with the same numbers.
			std::vector<Cookie> cookies(kPerThread);
			for (int frame = 0; frame < kPerThread; frame++) {
				cookies[frame] = trace->Submitted(frame);
				if (frame >= 10)
					trace->Finished(cookies[frame - 10]);
			}
			for (int frame = kPerThread - 10; frame < kPerThread; frame++)
				trace->Finished(cookies[frame]);
		});
	}
	for (auto& thread : threads)
		thread.join();
	KindTrace read = Read("Threads");
	EXPECT_TRUE(read.problems.empty()) << testing::PrintToString(read.problems);
	EXPECT_EQ(read.slices.size(), static_cast<size_t>(kThreads * kPerThread));
	EXPECT_EQ(read.counter.size(), static_cast<size_t>(2 * kThreads * kPerThread));
}

// Needs a process whose trace has not started (ctest runs each case in
// one of its own): the request goes in flight before the trace starts.
TEST(RequestTrace, ARequestSubmittedBeforeTheTraceStartedStaysUntraced)
{
	if (!hostplatform::TraceFilePath().empty())
		GTEST_SKIP() << "this process's trace has started already";
	std::string path =
		std::string(RP_TRACE_TEST_DIR) + "/before-" + std::to_string(getpid()) + ".json";
	std::fflush(nullptr);
	pid_t child = fork();
	if (child == 0) {
		auto trace = NewKind("Before", "Before in flight");
		Cookie before;
		{
			rp::TraceSpan untraced("submitting operation");
			before = trace->Submitted(1);
		}
		bool started = hostplatform::StartTrace(path);
		trace->Finished(before);
		Cookie after;
		{
			rp::TraceSpan operation("submitting operation");
			after = trace->Submitted(2);
		}
		trace->Finished(after);
		if (before != RequestTrace::kUntraced)
			std::exit(2);
		std::exit(started ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	TraceFile trace(path);
	std::remove(path.c_str());
	ASSERT_EQ(trace.Error(), "");
	EXPECT_TRUE(trace.Problems().empty()) << testing::PrintToString(trace.Problems());
	ASSERT_EQ(trace.Slices().size(), 1u);
	EXPECT_EQ(trace.Slices()[0].name, "Before frame 2");
	EXPECT_EQ(trace.CounterValues("Before in flight"), (std::vector<int64_t>{ 1, 0 }));
}

} // namespace
