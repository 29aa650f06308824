// Completions of the asynchronous session types: on the engine's threads,
// after the work, once per request with its frame number, and none once
// the session is destroyed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "RefTestSupport.h"
#include "refengine/ReferenceEngine.h"

namespace {

using reftest::EngineSession;
using reftest::Entry;
using reftest::GuardedBuffer;

constexpr uint8_t kFill = 0x6b;

// What the completions saw, shared with them.
struct Completions {
	std::mutex mutex;
	std::condition_variable changed;
	std::map<int, int> perFrame;
	int total = 0;
	int onCallerThread = 0;
	int beforeWork = 0; // the output still untouched when the completion ran
	int afterDestroy = 0;
	std::atomic<bool> destroyed{ false };

	void Record(int frameNum, bool onCaller, bool workDone)
	{
		std::lock_guard<std::mutex> lock(mutex);
		if (destroyed.load())
			afterDestroy++;
		perFrame[frameNum]++;
		total++;
		onCallerThread += onCaller ? 1 : 0;
		beforeWork += workDone ? 0 : 1;
		changed.notify_all();
	}

	bool WaitFor(int count)
	{
		std::unique_lock<std::mutex> lock(mutex);
		return changed.wait_for(lock, std::chrono::seconds(120),
					[&] { return total >= count; });
	}
};

// One request of a session type, with buffers of its own, and the first
// output byte that the work is sure to change.
struct Job {
	std::unique_ptr<GuardedBuffer> src;
	std::unique_ptr<GuardedBuffer> dst;
	std::unique_ptr<PostprocProcessParams> params;
	RawUnpackPrivate unpack{};
	Raw2JpegPrivate raw2jpeg{};
	IpeStreamingPrivate streaming{};
};

std::unique_ptr<Job> MakeJob(int32_t sessionType, int32_t width, int32_t height)
{
	auto job = std::make_unique<Job>();
	job->params = std::make_unique<PostprocProcessParams>();
	PostprocProcessParams& p = *job->params;
	p.requestValid = 1;
	p.pCameraMetadata = reftest::Metadata();
	switch (sessionType) {
	case kSessionRawUnpack:
	case kSessionRawUnpackWithCompletion:
		job->src = std::make_unique<GuardedBuffer>(width / 4 * 5 * height, 0, 0, 0x00);
		job->dst = std::make_unique<GuardedBuffer>(width * 2 * height, 0, 0, kFill);
		p.inputBuffers.push_back(Entry(kFormatRaw32, width, height, *job->src));
		p.outputBuffers.push_back(Entry(kFormatUnpacked22, width, height, *job->dst));
		p.privateData = &job->unpack;
		break;
	case kSessionOfflineIfe:
		job->src = std::make_unique<GuardedBuffer>(width / 4 * 5 * height, 0, 0, 0x00);
		job->dst = std::make_unique<GuardedBuffer>(width * height * 3 / 2, 0, 0, kFill);
		p.inputBuffers.push_back(Entry(kFormatRaw32, width, height, *job->src));
		p.outputBuffers.push_back(Entry(kFormatYuv54, width, height, *job->dst));
		break;
	case kSessionIpeStreaming:
	case kSessionIpeStreamingMode:
		job->src = std::make_unique<GuardedBuffer>(width * height * 3 / 2, 0, 0, 0x00);
		job->dst = std::make_unique<GuardedBuffer>(width * height * 3 / 2, 0, 0, kFill);
		p.inputBuffers.push_back(Entry(kFormatStreamingIn35, width, height, *job->src));
		p.outputBuffers.push_back(
			Entry(kFormatStreamingOut34, width / 2, height / 2, *job->dst));
		p.privateData = &job->streaming;
		break;
	default: // RAW to JPEG
		job->src = std::make_unique<GuardedBuffer>(width / 4 * 5 * height, 0, 0, 0x00);
		job->dst = std::make_unique<GuardedBuffer>(width * height * 2 + 4096, 0, 0, kFill);
		p.inputBuffers.push_back(Entry(kFormatRaw32, width, height, *job->src));
		p.outputBuffers.push_back(Entry(kFormatJpeg33, 1, 1, *job->dst));
		p.privateData = &job->raw2jpeg;
		break;
	}
	return job;
}

// Submits `count` requests numbered first, first + 1, ...; each completion
// records itself in `seen`.
std::vector<std::unique_ptr<Job>> Submit(PostprocHandle session, int32_t sessionType, int count,
					 int first, int32_t width, int32_t height, Completions& seen)
{
	std::vector<std::unique_ptr<Job>> jobs;
	const std::thread::id caller = std::this_thread::get_id();
	for (int i = 0; i < count; i++) {
		jobs.push_back(MakeJob(sessionType, width, height));
		PostprocProcessParams& p = *jobs.back()->params;
		p.frameNum = first + i;
		const uint8_t* written = jobs.back()->dst->data();
		p.cb = [&seen, caller, written](int frameNum) {
			seen.Record(frameNum, std::this_thread::get_id() == caller,
				    written[0] != kFill);
		};
		PostprocResult result = CameraPostProc_Process(session, &p);
		EXPECT_EQ(PostprocResultStatus(result), 0u);
		// The caller may free what the engine was given; the engine
		// copied what it needs (the record itself is kept, as the
		// clients keep theirs until the completion).
		p.inputBuffers.clear();
		p.outputBuffers.clear();
	}
	return jobs;
}

class AsyncSessionTest : public ::testing::TestWithParam<int32_t>
{
};

TEST_P(AsyncSessionTest, EveryRequestCompletesOnceOnAnEngineThreadAfterItsWork)
{
	const int32_t type = GetParam();
	EngineSession session(type);
	Completions seen;
	const int count = 24;
	auto jobs = Submit(session.handle(), type, count, 0, 32, 16, seen);
	ASSERT_TRUE(seen.WaitFor(count));
	session.End();

	std::lock_guard<std::mutex> lock(seen.mutex);
	EXPECT_EQ(seen.total, count);
	ASSERT_EQ(seen.perFrame.size(), static_cast<size_t>(count));
	for (int f = 0; f < count; f++)
		EXPECT_EQ(seen.perFrame[f], 1) << "frame " << f;
	EXPECT_EQ(seen.onCallerThread, 0);
	EXPECT_EQ(seen.beforeWork, 0);
}

INSTANTIATE_TEST_SUITE_P(Types, AsyncSessionTest,
			 ::testing::Values(kSessionRawUnpackWithCompletion, kSessionOfflineIfe,
					   kSessionIpeStreaming, kSessionIpeStreamingMode,
					   kSessionRawToJpeg));

// The work is there when the completion says so, bit exact.
TEST(AsyncUnpackTest, TheOutputIsCompleteWhenTheCompletionRuns)
{
	const int32_t width = 16, height = 4;
	std::vector<uint16_t> samples(width * height);
	for (size_t i = 0; i < samples.size(); i++)
		samples[i] = static_cast<uint16_t>((i * 37) & 0x3ff);
	std::vector<uint8_t> packed = reftest::PackBayer(samples, width, height, 10, width / 4 * 5);
	GuardedBuffer src(packed.size());
	std::memcpy(src.data(), packed.data(), packed.size());
	GuardedBuffer dst(width * height * 2, 0, 0, kFill);

	EngineSession session(kSessionRawUnpackWithCompletion);
	RawUnpackPrivate block{};
	PostprocProcessParams params;
	params.inputBuffers.push_back(Entry(kFormatRaw32, width, height, src));
	params.outputBuffers.push_back(Entry(kFormatUnpacked22, width, height, dst));
	params.privateData = &block;
	params.frameNum = 0;
	std::mutex mutex;
	std::condition_variable done;
	bool called = false;
	std::vector<uint16_t> seen;
	params.cb = [&](int frameNum) {
		EXPECT_EQ(frameNum, 0);
		std::lock_guard<std::mutex> lock(mutex);
		for (size_t i = 0; i < samples.size(); i++)
			seen.push_back(reftest::Sample16(dst.data(), i));
		called = true;
		done.notify_all();
	};
	ASSERT_EQ(PostprocResultStatus(CameraPostProc_Process(session.handle(), &params)), 0u);
	std::unique_lock<std::mutex> lock(mutex);
	ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return called; }));
	EXPECT_EQ(seen, samples);
}

// Many slow requests queued, then the session ends: no completion runs
// after CameraPostProc_Destroy returns, and the handle is dead.
TEST(AsyncDestroyTest, NoCompletionAfterDestroy)
{
	Completions seen;
	std::vector<std::unique_ptr<Job>> jobs;
	{
		EngineSession session(kSessionRawToJpeg);
		jobs = Submit(session.handle(), kSessionRawToJpeg, 40, 100, 512, 256, seen);
		PostprocHandle handle = session.handle();
		session.End();
		seen.destroyed = true;

		Completions never;
		auto late = MakeJob(kSessionRawToJpeg, 32, 16);
		late->params->cb = [&never](int frameNum) { never.Record(frameNum, false, true); };
		EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(handle, late->params.get())),
			  refengine::kStatusBadRequest);
		EXPECT_EQ(never.total, 0);
	}
	// A later session's request completes behind anything left over.
	Completions after;
	EngineSession next(kSessionRawUnpackWithCompletion);
	auto more = Submit(next.handle(), kSessionRawUnpackWithCompletion, 4, 0, 16, 4, after);
	ASSERT_TRUE(after.WaitFor(4));

	std::lock_guard<std::mutex> lock(seen.mutex);
	EXPECT_EQ(seen.afterDestroy, 0);
	EXPECT_LE(seen.total, 40);
	for (const auto& frame : seen.perFrame)
		EXPECT_EQ(frame.second, 1) << frame.first;
}

// A completion may end its own session; it does not wait for itself, and
// no further completion of that session starts.
TEST(AsyncDestroyTest, ACompletionMayEndItsOwnSession)
{
	auto session = std::make_shared<EngineSession>(kSessionRawUnpackWithCompletion);
	Completions seen;
	std::atomic<bool> ending{ false };
	std::mutex doneMutex;
	std::condition_variable doneChanged;
	bool ended = false;
	bool allSubmitted = false;
	std::vector<std::unique_ptr<Job>> jobs;
	for (int i = 0; i < 20; i++) {
		jobs.push_back(MakeJob(kSessionRawUnpackWithCompletion, 256, 64));
		PostprocProcessParams& p = *jobs.back()->params;
		p.frameNum = i;
		// Every completion waits until the queue is full, so that the
		// session ends with requests still queued behind it.
		p.cb = [&, session](int frameNum) {
			{
				std::unique_lock<std::mutex> lock(doneMutex);
				doneChanged.wait(lock, [&] { return allSubmitted; });
			}
			seen.Record(frameNum, false, true);
			if (ending.exchange(true))
				return;
			CameraPostProc_ReleaseResources(session->handle());
			CameraPostProc_Destroy(session->handle());
			seen.destroyed = true;
			std::lock_guard<std::mutex> lock(doneMutex);
			ended = true;
			doneChanged.notify_all();
		};
		EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(session->handle(), &p)), 0u);
	}
	{
		std::unique_lock<std::mutex> lock(doneMutex);
		allSubmitted = true;
		doneChanged.notify_all();
		ASSERT_TRUE(doneChanged.wait_for(lock, std::chrono::seconds(60),
						 [&] { return ended; }));
	}
	Completions after;
	EngineSession next(kSessionRawUnpackWithCompletion);
	auto more = Submit(next.handle(), kSessionRawUnpackWithCompletion, 4, 0, 16, 4, after);
	ASSERT_TRUE(after.WaitFor(4));
	std::lock_guard<std::mutex> lock(seen.mutex);
	EXPECT_EQ(seen.afterDestroy, 0);
	for (const auto& frame : seen.perFrame)
		EXPECT_EQ(frame.second, 1) << frame.first;
	PostprocProcessParams late;
	EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(session->handle(), &late)),
		  refengine::kStatusBadRequest);
}

// Without a completion an asynchronous type works inside the call, as the
// RAW clients rely on when their caller gave none.
TEST(AsyncWithoutCompletionTest, TheWorkIsDoneInsideTheCall)
{
	for (int32_t type : { kSessionRawUnpack, kSessionRawToJpeg }) {
		EngineSession session(type);
		auto job = MakeJob(type, 32, 16);
		PostprocResult result = CameraPostProc_Process(session.handle(), job->params.get());
		EXPECT_EQ(PostprocResultStatus(result), 0u) << type;
		EXPECT_NE(job->dst->data()[0], kFill) << type;
		if (type == kSessionRawToJpeg) {
			EXPECT_GT(PostprocResultValue(result), 0u);
		}
	}
}

} // namespace

namespace {

// The requests of one session complete in the order they were submitted,
// even when a later one is much smaller than the one before it and two
// engine threads are free to take them.
TEST(AsyncOrderTest, ASessionsRequestsCompleteInSubmissionOrder)
{
	EngineSession session(kSessionRawToJpeg, kFormatRaw32, kFormatJpeg33);
	std::mutex mutex;
	std::condition_variable changed;
	std::vector<int> order;
	std::vector<std::unique_ptr<Job>> jobs;
	constexpr int kRequests = 12;
	for (int i = 0; i < kRequests; i++) {
		// Large and small by turns: a small one would overtake the large
		// one before it if both ran at once.
		const int32_t width = i % 2 == 0 ? 1024 : 16;
		const int32_t height = i % 2 == 0 ? 768 : 8;
		jobs.push_back(MakeJob(kSessionRawToJpeg, width, height));
		PostprocProcessParams& p = *jobs.back()->params;
		p.frameNum = i;
		p.cb = [&](int frameNum) {
			std::lock_guard<std::mutex> lock(mutex);
			order.push_back(frameNum);
			changed.notify_all();
		};
	}
	for (auto& job : jobs)
		ASSERT_EQ(PostprocResultStatus(
				  CameraPostProc_Process(session.handle(), job->params.get())),
			  0u);
	std::unique_lock<std::mutex> lock(mutex);
	ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(120),
				     [&] { return order.size() == kRequests; }));
	std::vector<int> want(kRequests);
	for (int i = 0; i < kRequests; i++)
		want[i] = i;
	EXPECT_EQ(order, want);
}

} // namespace
