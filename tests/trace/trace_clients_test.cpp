// Each client family run with tracing on, its trace read back: the spans
// of the public operations with the engine calls and native-handle lookups
// inside them, one slice per asynchronous request from its submission
// until the caller's completion function has returned, the completion and
// the caller's function as spans on the engine's thread, and the in-flight
// counters back at 0. The engine is the stand-in, whose deferred
// completions run on threads of its own.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "AsyncDrivers.h"
#include "CountingAllocator.h"
#include "LogCapture.h"
#include "TraceFile.h"
#include "enginestub/EngineStub.h"
#include "hostplatform/HostTrace.h"
#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/IPEReprocMultipleInstanceClient.h"
#include "resourcepool/JpegClient.h"
#include "resourcepool/MLAWBClient.h"
#include "resourcepool/Raw2yuvClientController.h"
#include "resourcepool/ResourcePool.h"
#include "resourcepool/TBMHolderClient.h"

namespace {

using asynctest::Kind;
using tracetest::Slice;
using tracetest::Span;
using tracetest::TraceFile;

// Timestamps from here are compared directly with the begin and end times read back from the
// trace, so they must keep its unit and clock: microseconds of the monotonic clock. The fraction
// stays, so 2 s and 500 ns become 2000000.5.
double NowUs()
{
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The kernel's number for the calling thread, which can be compared with the tid of a span; a
// std::thread::id could not.
int ThreadId()
{
	return static_cast<int>(syscall(SYS_gettid));
}

class TracedRun : public testing::Test
{
protected:
	// The process number keeps test processes running side by side out of each other's file. The
	// path is rebuilt on each call and must come out the same, since the removal at exit asks for
	// it again.
	static std::string TracePath()
	{
		return std::string(RP_TRACE_TEST_DIR) + "/clients-" + std::to_string(getpid()) + ".json";
	}

	static void SetUpTestSuite()
	{
		// One trace per process: the first suite starts it, unless
		// RP_TRACE_FILE already did. Registered first, the removal runs
		// after the exit-time write.
		if (!hostplatform::TraceFilePath().empty())
			return;
		// Exit handlers run in the reverse order of their registration, so this line has to stay
		// above the start of the trace. atexit takes a plain function, hence a lambda without
		// captures.
		std::atexit([] { std::remove(TracePath().c_str()); });
		hostplatform::StartTrace(TracePath());
	}

	void SetUp() override
	{
		// A fatal failure in SetUp makes googletest skip the test body, so no case goes on without
		// a trace path.
		ASSERT_FALSE(hostplatform::TraceFilePath().empty());
		rptest::SilenceLog();
		enginestub::Reset();
		// Taken last, so that whatever the steps above may trace lies before this test's window.
		mFrom = NowUs();
	}

	// The trace of this test so far; unless `complete` is false (requests
	// still in flight), it passes every check of a whole trace.
	TraceFile Read(bool complete = true)
	{
		EXPECT_TRUE(hostplatform::FlushTrace());
		TraceFile trace(hostplatform::TraceFilePath());
		EXPECT_EQ(trace.Error(), "");
		EXPECT_EQ(trace.DroppedEvents(), 0);
		trace.KeepFrom(mFrom);
		if (complete) {
			EXPECT_TRUE(trace.Problems().empty())
				<< testing::PrintToString(trace.Problems());
		}
		return trace;
	}

	// Every span named `outer` on this thread holds at least one `inner`.
	static void ExpectEachHolds(const TraceFile& trace, const std::string& outer,
				    const std::vector<std::string>& inner, size_t count)
	{
		// The number of outer spans must match exactly, while one enclosed span of each inner name
		// is enough. With an empty inner list only the count and the thread are checked. Call it
		// from the thread that ran the operations, as their tid is compared with the caller's.
		std::vector<Span> outers = trace.SpansNamed(outer);
		EXPECT_EQ(outers.size(), count) << outer;
		for (const Span& span : outers) {
			EXPECT_EQ(span.tid, ThreadId()) << outer;
			for (const std::string& name : inner) {
				bool held = false;
				for (const Span& candidate : trace.SpansNamed(name))
					held = held || trace.Encloses(span, candidate);
				EXPECT_TRUE(held) << outer << " holds no " << name;
			}
		}
	}

	// Start of the window Read keeps, in NowUs time. SetUp sets it, and the synchronous test moves
	// it forward before each family.
	double mFrom = 0;
};

struct AsyncCase {
	Kind kind;
	const char* process;    // the public operation's span
	const char* end;        // Destroy or Stop
	const char* completion; // the library's completion function
};

// Both parameterised suites run over this table, so a new row gets all their cases. The names must
// match the spans letter for letter: IFE has a lower-case "process", and IPE streaming ends with
// Stop where the others have Destroy.
const AsyncCase kAsyncCases[] = {
	{ Kind::RawUnpack, "RawUnpackClient::Process", "RawUnpackClient::Destroy", "RawUnpackCallback" },
	{ Kind::Raw2Jpeg, "Raw2JpegClient::Process", "Raw2JpegClient::Destroy", "Raw2JpegCallback" },
	{ Kind::IFE, "IFEClient::process", "IFEClient::Destroy", "ifeCallback" },
	{ Kind::IPEStreaming, "IPEStreamingClient::Process", "IPEStreamingClient::Stop", "IPECallback" },
};

// googletest finds this through the namespace of AsyncCase, and prints the kind's name in place of
// the raw bytes of the struct.
void PrintTo(const AsyncCase& c, std::ostream* out)
{
	*out << asynctest::KindName(c.kind);
}

std::string SliceName(Kind kind, int frameNum)
{
	return std::string(asynctest::KindName(kind)) + " frame " + std::to_string(frameNum);
}

std::string CounterName(Kind kind)
{
	return std::string(asynctest::KindName(kind)) + " in flight";
}

// Where and when each caller's function ran.
class CallerRuns
{
public:
	// The returned function keeps a pointer to this object, which must therefore outlive each
	// completion it is given to. It runs on whichever thread completes the request, hence the
	// lock.
	asynctest::Done Recorder()
	{
		return [this](int frameNum, int) {
			std::lock_guard<std::mutex> lock(mMutex);
			// Runs are kept by frame number, so a second run of the same number replaces the first
			// and Count gives distinct frames: two clients both completing frame 5 count as 1.
			mRuns[frameNum] = { ThreadId(), NowUs() };
		};
	}
	size_t Count()
	{
		std::lock_guard<std::mutex> lock(mMutex);
		return mRuns.size();
	}
	std::pair<int, double> Of(int frameNum)
	{
		std::lock_guard<std::mutex> lock(mMutex);
		// Throws for a frame whose function never ran, so check Count first.
		return mRuns.at(frameNum);
	}

private:
	std::mutex mMutex;
	std::map<int, std::pair<int, double>> mRuns;
};

// Polls up to 5000 times with 1 ms between, so for at least about five seconds. Running out of
// time is no failure here; the caller has to check the count itself.
void WaitFor(CallerRuns& runs, size_t count)
{
	for (int i = 0; i < 5000 && runs.Count() < count; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	// A run is recorded while the caller's function is still executing, before its span and the
	// request's slice have ended. Without this second wait the trace could be read with those
	// still open.
	enginestub::WaitForIdle();
}

class AsyncFamilyTrace : public TracedRun, public testing::WithParamInterface<AsyncCase>
{
};

TEST_P(AsyncFamilyTrace, EachRequestIsOneSliceUntilTheCallerHasItsCompletion)
{
	const AsyncCase& c = GetParam();
	enginestub::SetCompletionMode(enginestub::CompletionMode::Deferred);
	auto driver = asynctest::MakeDriver(c.kind);
	driver->Init();
	CallerRuns runs;
	const std::vector<int> frames = { 11, 12, 13, 14, 15 };
	for (int frameNum : frames)
		ASSERT_EQ(driver->Submit(frameNum, 0, runs.Recorder(), nullptr), 0);
	WaitFor(runs, frames.size());
	ASSERT_EQ(runs.Count(), frames.size());
	// Ends the client before the trace is read, because its Destroy or Stop span is checked below.
	driver->End();

	TraceFile trace = Read();
	ExpectEachHolds(trace, c.process, { "CameraPostProc_Process", "GetNativeHandle" },
			frames.size());
	// Five requests but one creation: they share the client's engine session.
	EXPECT_EQ(trace.SpansNamed("CameraPostProc_Create").size(), 1u);
	ExpectEachHolds(trace, c.end,
			{ "CameraPostProc_ReleaseResources", "CameraPostProc_Destroy" }, 1);

	std::vector<Span> completions = trace.SpansNamed(c.completion);
	EXPECT_EQ(completions.size(), frames.size());
	std::vector<Span> callers = trace.SpansNamed("caller's completion");
	EXPECT_EQ(callers.size(), frames.size());
	for (const Span& completion : completions)
		EXPECT_NE(completion.tid, ThreadId()) << "a completion off the engine's threads";

	for (int frameNum : frames) {
		SCOPED_TRACE(frameNum);
		std::vector<Slice> slices = trace.SlicesNamed(SliceName(c.kind, frameNum));
		ASSERT_EQ(slices.size(), 1u);
		// The caller's function ran inside the slice, inside a
		// "caller's completion" span of a completion on its thread.
		std::pair<int, double> run = runs.Of(frameNum);
		// The time was taken in the middle of the caller's function, so it must lie between the
		// two ends of the slice.
		EXPECT_LE(slices[0].begin, run.second);
		EXPECT_GE(slices[0].end, run.second);
		bool inCallerSpan = false;
		for (const Span& caller : callers) {
			// The caller spans share one name and carry no frame number. The one belonging to this
			// frame is found by its thread and by covering the recorded time.
			if (caller.tid != run.first || caller.begin > run.second ||
			    caller.end < run.second)
				continue;
			for (const Span& completion : completions)
				inCallerSpan = inCallerSpan || trace.Encloses(completion, caller);
		}
		EXPECT_TRUE(inCallerSpan);
	}
	std::vector<int64_t> inFlight = trace.CounterValues(CounterName(c.kind));
	ASSERT_FALSE(inFlight.empty());
	// A request changes the counter twice, up when submitted and down when finished, so five
	// requests leave ten values. Their order depends on the threads' timing, so only the number
	// and the last value are fixed.
	EXPECT_EQ(inFlight.size(), 2 * frames.size());
	EXPECT_EQ(inFlight.back(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AsyncFamilyTrace, testing::ValuesIn(kAsyncCases),
			 [](const testing::TestParamInfo<AsyncCase>& info) {
				 // This becomes part of the test's name, so it must be unique in the table and
				 // made of letters, digits and underscores.
				 return std::string(asynctest::KindName(info.param.kind));
			 });

class AsyncEdgeTrace : public TracedRun, public testing::WithParamInterface<AsyncCase>
{
};

// Two clients of a kind with the same frame numbers in flight at once:
// their slices carry different cookies and each ends once.
TEST_P(AsyncEdgeTrace, SameFrameNumbersOnTwoClientsAreTwoSlices)
{
	const AsyncCase& c = GetParam();
	// Completions are held back until the test runs them, so both requests are certain to be in
	// flight together and the counter's sequence can be compared exactly.
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	auto first = asynctest::MakeDriver(c.kind);
	auto second = asynctest::MakeDriver(c.kind);
	first->Init();
	second->Init();
	CallerRuns runs;
	ASSERT_EQ(first->Submit(5, 0, runs.Recorder(), nullptr), 0);
	ASSERT_EQ(second->Submit(5, 0, runs.Recorder(), nullptr), 0);
	enginestub::RunPendingCompletions();
	first->End();
	second->End();

	TraceFile trace = Read();
	std::vector<Slice> slices = trace.SlicesNamed(SliceName(c.kind, 5));
	ASSERT_EQ(slices.size(), 2u);
	EXPECT_NE(slices[0].id, slices[1].id);
	// Two submissions bring the counter to 1 and 2, two completions back to 1 and 0.
	EXPECT_EQ(trace.CounterValues(CounterName(c.kind)), (std::vector<int64_t>{ 1, 2, 1, 0 }));
}

// Requests whose completion never comes end their slice when the client
// ends and drops them; a completion the engine reports under a number it
// was never given ends no slice twice.
TEST_P(AsyncEdgeTrace, RequestsThatNeverCompleteEndWithTheClient)
{
	const AsyncCase& c = GetParam();
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	auto driver = asynctest::MakeDriver(c.kind);
	driver->Init();
	CallerRuns runs;
	for (int frameNum : { 1, 2, 3 })
		ASSERT_EQ(driver->Submit(frameNum, 0, runs.Recorder(), nullptr), 0);
	// One held completion is reported as frame 900, so none of 1, 2 and 3 hears its own number
	// before End runs.
	enginestub::RunPendingCompletionAs(0, 900);
	driver->End();

	TraceFile trace = Read();
	for (int frameNum : { 1, 2, 3 })
		EXPECT_EQ(trace.SlicesNamed(SliceName(c.kind, frameNum)).size(), 1u) << frameNum;
	EXPECT_TRUE(trace.SlicesNamed(SliceName(c.kind, 900)).empty());
	EXPECT_EQ(trace.CounterValues(CounterName(c.kind)).back(), 0);
}

// The slice among `slices` that begins first.
Slice Earliest(const std::vector<Slice>& slices)
{
	Slice earliest = slices.at(0);
	for (const Slice& slice : slices)
		if (slice.begin < earliest.begin)
			earliest = slice;
	return earliest;
}

// A completion whose caller's function submits its own frame number again
// before it returns: the first slice ends with the first request, after
// its caller's function and before the second caller's, and the second
// with the second. A request completed before leaves the lower cookie free
// for the resubmission, where a search by client and number finds it
// first.
TEST_P(AsyncEdgeTrace, ACompletionThatResubmitsItsOwnNumberEndsItsOwnSlice)
{
	const AsyncCase& c = GetParam();
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	auto driver = asynctest::MakeDriver(c.kind);
	driver->Init();
	double firstRun = 0;
	double secondRun = 0;
	int resubmitted = -100;
	ASSERT_EQ(driver->Submit(
			  4, 0, [](int, int) {}, nullptr),
		  0);
	auto second = [&](int, int) { secondRun = NowUs(); };
	auto first = [&](int, int) {
		resubmitted = driver->Submit(5, 0, second, nullptr);
		firstRun = NowUs();
	};
	ASSERT_EQ(driver->Submit(5, 0, first, nullptr), 0);
	enginestub::RunPendingCompletion(0); // frame 4
	enginestub::RunPendingCompletion(0); // frame 5, which submits 5 again
	ASSERT_EQ(resubmitted, 0);
	ASSERT_EQ(enginestub::PendingCompletions(), 1u);
	enginestub::RunPendingCompletion(0); // the second frame 5
	driver->End();

	TraceFile trace = Read();
	std::vector<Slice> slices = trace.SlicesNamed(SliceName(c.kind, 5));
	ASSERT_EQ(slices.size(), 2u);
	const Slice earlier = Earliest(slices);
	const Slice later = slices[0].id == earlier.id ? slices[1] : slices[0];
	EXPECT_LE(earlier.begin, later.begin);
	EXPECT_GE(earlier.end, firstRun);
	EXPECT_LT(earlier.end, secondRun);
	EXPECT_LT(later.begin, firstRun);
	EXPECT_GE(later.end, secondRun);
	EXPECT_EQ(trace.CounterValues(CounterName(c.kind)), (std::vector<int64_t>{ 1, 2, 1, 2, 1, 0 }));
}

// The caller gives its record again under a new number while the first
// request is in flight: each completion ends the slice of the request it
// completes, named with the number it was submitted under, and the
// counter returns to 0.
TEST_P(AsyncEdgeTrace, ARecordSubmittedAgainUnderANewNumberEndsEachSliceWithItsRequest)
{
	const AsyncCase& c = GetParam();
	enginestub::SetCompletionMode(enginestub::CompletionMode::Manual);
	auto driver = asynctest::MakeDriver(c.kind);
	driver->Init();
	CallerRuns runs;
	std::weak_ptr<void> record;
	ASSERT_EQ(driver->Submit(7, 0, runs.Recorder(), &record), 0);
	ASSERT_EQ(driver->SubmitAgain(record, 8), 0);
	enginestub::RunPendingCompletion(0); // the request under 7
	TraceFile between = Read(false);
	// An open slice has no end (-1).
	std::vector<Slice> seven = between.SlicesNamed(SliceName(c.kind, 7));
	std::vector<Slice> eight = between.SlicesNamed(SliceName(c.kind, 8));
	ASSERT_EQ(seven.size(), 1u);
	ASSERT_EQ(eight.size(), 1u);
	EXPECT_GE(seven[0].end, seven[0].begin) << "the completed request's slice is open";
	EXPECT_LT(eight[0].end, 0) << "the request in flight has its slice ended";
	EXPECT_EQ(between.CounterValues(CounterName(c.kind)).back(), 1);

	enginestub::RunPendingCompletion(0); // the request under 8
	driver->End();
	TraceFile trace = Read();
	EXPECT_EQ(trace.SlicesNamed(SliceName(c.kind, 7)).size(), 1u);
	EXPECT_EQ(trace.SlicesNamed(SliceName(c.kind, 8)).size(), 1u);
	EXPECT_EQ(trace.CounterValues(CounterName(c.kind)), (std::vector<int64_t>{ 1, 2, 1, 0 }));
}

INSTANTIATE_TEST_SUITE_P(Kinds, AsyncEdgeTrace, testing::ValuesIn(kAsyncCases),
			 [](const testing::TestParamInfo<AsyncCase>& info) {
				 return std::string(asynctest::KindName(info.param.kind));
			 });

alignas(16) uint8_t sSrc[4096];
alignas(16) uint8_t sDst[4096];
alignas(16) uint8_t sMeta[256];

// Serves the request types that share these field names, here IPEReprocInfo and MLAWBInfo. The
// type must be plain enough to be cleared with memset; fields not set below stay zero. The copy
// returned still points at the static buffers.
template <typename Info>
Info ImageRequest()
{
	Info info;
	std::memset(&info, 0, sizeof(info));
	info.srcAddr = sSrc;
	info.dstAddr = sDst;
	info.pCameraMetadata = sMeta;
	info.srcWidth = 64;
	info.srcHeight = 48;
	info.srcStride = 64;
	info.dstWidth = 32;
	info.dstHeight = 24;
	info.dstStride = 32;
	return info;
}

struct SyncCase {
	const char* name;
	std::function<void()> run;
	// Each span that must be there once, with the spans it must hold.
	std::vector<std::pair<std::string, std::vector<std::string>>> spans;
};

const std::vector<std::string> kEngineRequest = { "CameraPostProc_Process", "GetNativeHandle" };
const std::vector<std::string> kEngineEnd = { "CameraPostProc_ReleaseResources",
					      "CameraPostProc_Destroy" };

std::vector<SyncCase> SyncCases()
{
	return {
		{ "IPE reprocess",
		  [] {
			  auto client = GetResourcePool()->CreateIPEReprocClient();
			  client->Init(0, "trace");
			  IPEReprocInfo info = ImageRequest<IPEReprocInfo>();
			  // The session is expected to be created inside this first request, not in Init.
			  client->Process(&info);
			  client->Stop();
			  // This client belongs to the pool and is given back by name, where the next case
			  // deletes its own.
			  GetResourcePool()->ReleaseClientHandle("IPEClient", nullptr);
		  },
		  { { "IPEReprocClient::Init", {} },
		    { "IPEReprocClient::Process",
		      { "CameraPostProc_Create", "CameraPostProc_Process", "GetNativeHandle" } },
		    { "IPEReprocClient::Stop", {} },
		    { "ResourcePool::ReleaseClientHandle", {} } } },
		{ "IPE reprocess, own session",
		  [] {
			  std::unique_ptr<IPEReprocMultipleInstanceClient> client(
				  GetIPEReprocMultipleInstanceClientInstance());
			  client->Init(0, "trace");
			  IPEReprocInfo info = ImageRequest<IPEReprocInfo>();
			  // One request must hold the whole life of a session, from creation to destruction.
			  client->Process(&info);
			  client->Stop();
		  },
		  { { "IPEReprocMultipleInstanceClient::Init", {} },
		    { "IPEReprocMultipleInstanceClient::Process",
		      { "CameraPostProc_Create", "CameraPostProc_Process", "GetNativeHandle",
			"CameraPostProc_ReleaseResources", "CameraPostProc_Destroy" } },
		    { "IPEReprocMultipleInstanceClient::Stop", {} } } },
		{ "ML AWB",
		  [] {
			  std::unique_ptr<MLAWBClient> client(GetMLAWBClientInstance());
			  client->Init(0, "trace");
			  MLAWBInfo info = ImageRequest<MLAWBInfo>();
			  client->Process(&info);
			  client->Stop();
		  },
		  { { "MLAWBClient::Init", {} },
		    { "MLAWBClient::Process", kEngineRequest },
		    { "MLAWBClient::Stop", {} } } },
		{ "Bayer to YUV",
		  [] {
			  auto client = GetResourcePool()->CreateRaw2yuvClient();
			  client->Init();
			  static Raw2yuvInfo info;
			  std::memset(&info, 0, sizeof(info));
			  info.raw = { 64, 48, 80, 1, sSrc };
			  info.yuv = { 32, 24, 32, 32, sDst };
			  info.metabuffer = sMeta;
			  client->process(&info);
			  client->Deinit();
		  },
		  { { "Raw2yuvClientController::Init", {} },
		    { "Raw2yuvClientController::process", kEngineRequest },
		    { "Raw2yuvClientController::Deinit", {} } } },
		{ "JPEG",
		  [] {
			  auto client = GetResourcePool()->CreateJpegClient();
			  client->Init();
			  JpegEncodeInfo encode;
			  std::memset(&encode, 0, sizeof(encode));
			  encode.srcWidth = encode.dstWidth = encode.jpegWidth = 32;
			  encode.srcHeight = encode.dstHeight = encode.jpegHeight = 16;
			  encode.srcHandle = sSrc;
			  encode.dstHandle = sDst;
			  uint64_t output = 0;
			  client->JpegEncode(&encode, &output);
			  FlipMirrorInfo flip;
			  std::memset(&flip, 0, sizeof(flip));
			  flip.flipMirror = rp::kFlipMirrorOn;
			  // The size is part of the expected span name, "JpegClient::FlipMirror 32x16", so the
			  // two must change together.
			  flip.width = 32;
			  flip.height = 16;
			  flip.addr = sSrc;
			  flip.bufSize = sizeof(sSrc);
			  client->FlipMirror(&flip);
			  client->Stop();
		  },
		  { { "JpegClient::Init", {} },
		    { "JpegClient::JpegEncode", { "CameraPostProc_Create", "CameraPostProc_Process" } },
		    { "JpegClient::FlipMirror 32x16", {} },
		    { "JpegClient::Stop", {} } } },
		{ "frame holder",
		  [] {
			  auto holder = GetResourcePool()->CreateTBMHolderClient();
			  holder->Register(0);
			  void* handle = nullptr;
			  holder->GetTarget(1, &handle);
			  void* tbmInfo = nullptr;
			  unsigned int frameNumber = 0;
			  holder->FindAndGetTarget(0, 1, 1, &tbmInfo, &frameNumber, 0, nullptr);
			  holder->Destroy(0);
		  },
		  { { "TBMHolderClient::GetTarget", {} }, { "TBMHolderClient::FindAndGetTarget", {} } } },
	};
}

TEST_F(TracedRun, EverySynchronousFamilyShowsItsOperationsWithTheEngineCallsInside)
{
	for (const SyncCase& c : SyncCases()) {
		SCOPED_TRACE(c.name);
		// Moves the window forward, so that Read leaves out the families already run.
		mFrom = NowUs();
		c.run();
		TraceFile trace = Read();
		for (const auto& span : c.spans)
			ExpectEachHolds(trace, span.first, span.second, 1);
	}
	EXPECT_TRUE(enginestub::Violations().empty());
}

// Traced, a mirror still takes no heap: the name with its size is built on
// the stack.
TEST_F(TracedRun, ATracedMirrorAllocatesNothing)
{
	if (!rptest::kCountsAllocations)
		GTEST_SKIP() << "allocations are not counted under ThreadSanitizer";
	auto client = GetResourcePool()->CreateJpegClient();
	FlipMirrorInfo flip;
	std::memset(&flip, 0, sizeof(flip));
	flip.flipMirror = rp::kFlipMirrorOn;
	flip.width = 32;
	flip.height = 16;
	flip.addr = sSrc;
	flip.bufSize = sizeof(sSrc);
	client->FlipMirror(&flip); // the thread's first event names it
	// Read after the first mirror, so what that call may allocate for the thread is not counted.
	uint64_t before = rptest::HeapAllocations();
	EXPECT_EQ(client->FlipMirror(&flip), 0);
	EXPECT_EQ(rptest::HeapAllocations() - before, 0u);
	// Two spans, the warm-up and the measured call, prove that the call that took no heap was
	// really traced.
	EXPECT_EQ(Read().SpansNamed("JpegClient::FlipMirror 32x16").size(), 2u);
}

} // namespace
