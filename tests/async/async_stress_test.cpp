// Several threads, each with its own client of every kind, submit thousands
// of requests while the engine stand-in completes them at random inside the
// engine call, later on its own threads, or never (dropped when the client
// ends), and refuses a share of session creations.
#include <gtest/gtest.h>

#include <android/log.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "AsyncDrivers.h"
#include "enginestub/EngineStub.h"
#include "hostplatform/HostBuffers.h"

using asynctest::Driver;
using asynctest::Kind;

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 8;
constexpr int kRequestsPerRound = 60; // per client
constexpr int kAfterEnd = 4;          // submitted to an ended client, per round

// Completions that the RAW clients drop because they were destroyed; the
// log is the only place that says so.
std::atomic<size_t> sDroppedCompletions{ 0 };

void CountingLogger(const struct __android_logger_data*, const char* message)
{
	if (message && std::strcmp(message, "client has been destroyed!!!") == 0)
		sDroppedCompletions++;
}

enum class State { Live, Ended };

struct Request {
	int frameNum = 0;
	int bufferIndex = 0;
	bool accepted = false;
	bool mayReport = true; // false for requests an ended client takes
	std::atomic<int> reports{ 0 };
	std::weak_ptr<void> record;
};

// One client of one kind, driven by one thread.
struct ClientUnderTest {
	std::unique_ptr<Driver> driver;
	std::atomic<State> state{ State::Live };
	std::vector<std::unique_ptr<Request>> requests;
	std::atomic<int> wrong{ 0 }; // wrong numbers, reports after the end, or repeats
	int nextFrame = 0;

	void Submit(bool mayReport)
	{
		auto request = std::make_unique<Request>();
		Request* r = request.get();
		r->frameNum = nextFrame++;
		r->bufferIndex = (r->frameNum * 7) % 13;
		r->mayReport = mayReport;
		auto done = [this, r](int frame, int index) {
			if (frame != r->frameNum || index != r->bufferIndex ||
			    state.load() != State::Live || !r->mayReport || r->reports.load() != 0)
				wrong++;
			r->reports++;
		};
		int status = driver->Submit(r->frameNum, r->bufferIndex, done, &r->record);
		r->accepted = status == 0;
		if (!r->accepted && status != driver->NoSessionStatus())
			wrong++;
		requests.push_back(std::move(request));
	}

	void End()
	{
		driver->End();
		state = State::Ended;
	}
};

void DriveClients(std::vector<ClientUnderTest>* clients)
{
	for (int round = 0; round < kRounds; round++) {
		for (int i = 0; i < kRequestsPerRound; i++)
			for (ClientUnderTest& c : *clients)
				c.Submit(true);
		for (ClientUnderTest& c : *clients) {
			c.End();
			// An ended RAW client still takes requests, but reports none
			// until it is initialised again; end it once more so that no
			// such completion can come later.
			if (c.driver->DropsUntilInit()) {
				for (int i = 0; i < kAfterEnd; i++)
					c.Submit(false);
				c.driver->End();
			}
			c.driver->Init();
			c.state = State::Live;
		}
	}
	for (ClientUnderTest& c : *clients)
		c.End();
}

TEST(AsyncStressTest, EveryCompletionOnceAndNothingAfterTheEnd)
{
	enginestub::Reset();
	enginestub::SetRecording(false);
	hostplatform::SetLookupRecording(false);
	enginestub::SetCompletionMode(enginestub::CompletionMode::Mixed, 20261222);
	enginestub::SetCreateFailureShare(0.05, 7);
	__android_log_set_minimum_priority(ANDROID_LOG_DEBUG);
	__android_log_set_logger(CountingLogger);

	std::vector<std::vector<ClientUnderTest>> perThread(kThreads);
	for (auto& clients : perThread) {
		clients = std::vector<ClientUnderTest>(asynctest::AllKinds().size());
		for (size_t k = 0; k < clients.size(); k++) {
			clients[k].driver = asynctest::MakeDriver(asynctest::AllKinds()[k]);
			clients[k].driver->Init();
		}
	}
	std::vector<std::thread> threads;
	for (auto& clients : perThread)
		threads.emplace_back(DriveClients, &clients);
	for (std::thread& t : threads)
		t.join();
	enginestub::WaitForIdle();

	size_t reported = 0;
	size_t accepted = 0;
	size_t refused = 0;
	for (auto& clients : perThread) {
		for (ClientUnderTest& c : clients) {
			EXPECT_EQ(c.wrong.load(), 0);
			for (const auto& r : c.requests) {
				EXPECT_LE(r->reports.load(), 1);
				if (!r->accepted) {
					EXPECT_EQ(r->reports.load(), 0);
				}
				reported += static_cast<size_t>(r->reports.load());
				accepted += r->accepted;
				refused += !r->accepted;
			}
		}
	}
	// Every completion the engine delivered reached its caller, except the
	// ones an ended RAW client dropped, as it logged.
	EXPECT_EQ(reported + sDroppedCompletions.load(), enginestub::DeliveredCompletions());
	EXPECT_GT(reported, accepted / 4);
	EXPECT_GT(refused, 0u);
	EXPECT_EQ(enginestub::PendingCompletions(), 0u);
	EXPECT_TRUE(enginestub::Violations().empty());

	// Once every client has ended, no record of any request is left.
	for (auto& clients : perThread)
		for (ClientUnderTest& c : clients)
			for (const auto& r : c.requests)
				EXPECT_TRUE(r->record.expired()) << r->frameNum;
	__android_log_set_logger(__android_log_stderr_logger);
}

} // namespace
