// The engine adapter against present, absent and incomplete vendor
// libraries, each with the exact lines a device log would show.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "PostprocAdapter.h"
#include "adaptstub/AdaptStub.h"
#include "enginestub/EngineStub.h"

using rptest::Format;
using rptest::LogCapture;
using rptest::LogLine;

namespace {

constexpr const char* kTag = "PostprocAdapter";
constexpr const char* kMissing = "/nonexistent/vendor/lib64/libmissing.so";

LogLine Info(const std::string& message)
{
	return { ANDROID_LOG_INFO, kTag, message };
}

LogLine Error(const std::string& message)
{
	return { ANDROID_LOG_ERROR, kTag, message };
}

LogLine Debug(const std::string& message)
{
	return { ANDROID_LOG_DEBUG, kTag, message };
}

// What unloading both libraries logs: the engine first, then the
// adaptation library.
std::vector<LogLine> UnloadLines()
{
	return { Debug("~PostprocAdapter/36: dlclose libcamerapostproc.so"),
		 Debug("~PostprocAdapter/41: dlclose libcamx_adapt_plat.so") };
}

class AdapterTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		enginestub::Reset();
		adaptstub::Reset();
	}

	LogCapture log;
};

TEST_F(AdapterTest, LoadsTheEngineAndCallsItsEntries)
{
	{
		PostprocAdapter adapter(STUB_ENGINE_PATH, STUB_ADAPT_PATH);
		EXPECT_EQ(log.Lines(kTag), (std::vector<LogLine>{ Info("Initialize/47: enter") }));

		PostprocSessionParams params{};
		params.sessionType = kSessionRawUnpack;
		PostprocHandle handle = adapter.Create(&params);
		ASSERT_NE(handle, nullptr);
		PostprocProcessParams request;
		EXPECT_EQ(adapter.Process(handle, &request), 0u);
		adapter.EndSession(handle);

		auto calls = enginestub::Calls();
		ASSERT_EQ(calls.size(), 4u);
		EXPECT_EQ(calls[0].kind, enginestub::CallKind::Create);
		EXPECT_EQ(calls[1].kind, enginestub::CallKind::Process);
		EXPECT_EQ(calls[2].kind, enginestub::CallKind::ReleaseResources);
		EXPECT_EQ(calls[3].kind, enginestub::CallKind::Destroy);
		EXPECT_TRUE(enginestub::Violations().empty());
		log.Clear();
	}
	// Only the engine was loaded, so only its unload line appears.
	EXPECT_EQ(log.Lines(kTag), (std::vector<LogLine>{ Debug(
					   "~PostprocAdapter/36: dlclose libcamerapostproc.so") }));
}

TEST_F(AdapterTest, AbsentEngineIsLoggedOnceAndCallsFailSafely)
{
	{
		PostprocAdapter adapter(kMissing, STUB_ADAPT_PATH);
		EXPECT_EQ(log.Lines(kTag), (std::vector<LogLine>{
						   Info("Initialize/47: enter"),
						   Error("Initialize/52: dlopen failed"),
						   Error("PostprocAdapter/27: Initialize failed"),
					   }));
		log.Clear();

		// No call goes through a missing entry; create fails, process fails.
		PostprocSessionParams params{};
		EXPECT_EQ(adapter.Create(&params), nullptr);
		EXPECT_NE(PostprocResultStatus(adapter.Process(nullptr, nullptr)), 0u);
		adapter.EndSession(reinterpret_cast<PostprocHandle>(0x1234));
		EXPECT_TRUE(log.Lines(kTag).empty());
	}
	// Nothing loaded, nothing unloaded, nothing logged.
	EXPECT_TRUE(log.Lines(kTag).empty());
}

// An engine that lacks one entry: the line shows all four pointers with
// that one null, and every call still works through the entries that are
// there, none through the missing one.
TEST_F(AdapterTest, MissingEntryListsAllFourPointersAndNoCallGoesThroughIt)
{
	enum Entry { kCreate, kProcess, kDestroy, kRelease };
	struct Case {
		const char* path;
		Entry missing;
	};
	const Case cases[] = {
		{ ENGINE_WITHOUT_CREATE_PATH, kCreate },
		{ ENGINE_WITHOUT_PROCESS_PATH, kProcess },
		{ ENGINE_WITHOUT_DESTROY_PATH, kDestroy },
		{ ENGINE_WITHOUT_RELEASE_PATH, kRelease },
	};
	const char* const names[] = { "CameraPostProc_Create", "CameraPostProc_Process",
				      "CameraPostProc_Destroy", "CameraPostProc_ReleaseResources" };
	for (const Case& c : cases) {
		SCOPED_TRACE(names[c.missing]);
		log.Clear();
		PostprocAdapter adapter(c.path, STUB_ADAPT_PATH);
		void* lib = dlopen(c.path, RTLD_NOW | RTLD_NOLOAD);
		ASSERT_NE(lib, nullptr);
		void* entries[4];
		for (int i = 0; i < 4; i++)
			entries[i] = dlsym(lib, names[i]);
		EXPECT_EQ(entries[c.missing], nullptr);
		EXPECT_EQ(log.Lines(kTag),
			  (std::vector<LogLine>{
				  Info("Initialize/47: enter"),
				  Error(Format("Initialize/65: dlsym failed %p %p %p %p",
					       entries[0], entries[1], entries[2], entries[3])),
				  Error("PostprocAdapter/27: Initialize failed"),
			  }));

		PostprocSessionParams params{};
		params.sessionType = kSessionRawUnpack;
		PostprocHandle handle = adapter.Create(&params);
		EXPECT_EQ(handle == nullptr, c.missing == kCreate);
		PostprocProcessParams request;
		EXPECT_EQ(PostprocResultStatus(adapter.Process(handle, &request)) != 0,
			  c.missing == kProcess);
		adapter.EndSession(handle);

		auto calls = reinterpret_cast<int (*)(int)>(dlsym(lib, "PartialEngine_Calls"));
		ASSERT_NE(calls, nullptr);
		for (int i = 0; i < 4; i++)
			EXPECT_EQ(calls(i), i == c.missing ? 0 : 1) << names[i];
		dlclose(lib);
	}
}

TEST_F(AdapterTest, HandsSessionsToTheAdaptationLibrary)
{
	{
		PostprocAdapter adapter(STUB_ENGINE_PATH, STUB_ADAPT_PATH);
		log.Clear();
		auto* handle = reinterpret_cast<PostprocHandle>(0x42);
		adapter.HoldResourcePoolHandle("IPEClient", handle);
		adapter.HoldResourcePoolHandle("IPEClient", handle);
		// Resolved once, then called directly.
		EXPECT_EQ(log.Lines(kTag),
			  (std::vector<LogLine>{
				  Info("HoldResourcePoolHandle/104: dlsym HoldResourcePool") }));
		auto held = adaptstub::HeldHandles();
		ASSERT_EQ(held.size(), 2u);
		EXPECT_EQ(held[0].first, "IPEClient");
		EXPECT_EQ(held[0].second, handle);
		log.Clear();
	}
	// Engine first, then the adaptation library.
	EXPECT_EQ(log.Lines(kTag), UnloadLines());
}

TEST_F(AdapterTest, AbsentAdaptationLibraryIsRetriedAndLoggedEachCall)
{
	PostprocAdapter adapter(STUB_ENGINE_PATH, kMissing);
	log.Clear();
	adapter.HoldResourcePoolHandle("IPEClient", reinterpret_cast<PostprocHandle>(0x42));
	adapter.HoldResourcePoolHandle("IPEClient", reinterpret_cast<PostprocHandle>(0x43));
	EXPECT_EQ(log.Lines(kTag), (std::vector<LogLine>{
					   Error("HoldResourcePoolHandle/100: dlopen failed"),
					   Error("HoldResourcePoolHandle/100: dlopen failed"),
				   }));
	EXPECT_TRUE(adaptstub::HeldHandles().empty());
}

TEST_F(AdapterTest, AdaptationLibraryWithoutEntryIsLoadedOnceAndLookedUpEachCall)
{
	{
		PostprocAdapter adapter(STUB_ENGINE_PATH, ADAPT_WITHOUT_HOLD_PATH);
		log.Clear();
		adapter.HoldResourcePoolHandle("IPEClient", reinterpret_cast<PostprocHandle>(0x42));
		void* loaded = dlopen(ADAPT_WITHOUT_HOLD_PATH, RTLD_NOW | RTLD_NOLOAD);
		ASSERT_NE(loaded, nullptr);
		dlclose(loaded);
		adapter.HoldResourcePoolHandle("IPEClient", reinterpret_cast<PostprocHandle>(0x43));
		LogLine lookup = Info("HoldResourcePoolHandle/104: dlsym HoldResourcePool");
		LogLine failed = Error("HoldResourcePoolHandle/109: dlsym HoldResourcePool failed");
		EXPECT_EQ(log.Lines(kTag), (std::vector<LogLine>{ lookup, failed, lookup, failed }));
		log.Clear();
	}
	// The library stayed loaded until the adapter went away.
	EXPECT_EQ(log.Lines(kTag), UnloadLines());
	EXPECT_EQ(dlopen(ADAPT_WITHOUT_HOLD_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

PostprocSessionParams SessionOfType(int32_t type)
{
	PostprocSessionParams params{};
	params.sessionType = type;
	return params;
}

// The exit step unloads only an engine with no session open: what opens
// one and what does not, and the step that finally unloads both libraries
// in their order with their lines.
TEST_F(AdapterTest, ExitStepKeepsTheEngineWhileASessionIsOpen)
{
	PostprocAdapter adapter(STUB_ENGINE_PATH, STUB_ADAPT_PATH);
	adapter.HoldResourcePoolHandle("IPEClient", nullptr);

	// A query answer and a refused create open nothing.
	PostprocSessionParams query = SessionOfType(kSessionIpeReprocessQuery);
	void* answer = adapter.Create(&query);
	ASSERT_NE(answer, nullptr);
	::operator delete(answer);
	enginestub::FailNextCreates(1);
	PostprocSessionParams unpack = SessionOfType(kSessionRawUnpack);
	EXPECT_EQ(adapter.Create(&unpack), nullptr);
	EXPECT_EQ(adapter.OpenSessions(), 0);

	PostprocHandle first = adapter.Create(&unpack);
	PostprocHandle second = adapter.Create(&unpack);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(adapter.OpenSessions(), 2);
	log.Clear();

	// Not unloaded, and the adapter goes on working for both sessions.
	EXPECT_FALSE(adapter.UnloadIfUnused());
	PostprocProcessParams request;
	EXPECT_EQ(adapter.Process(first, &request), 0u);
	adapter.EndSession(first);
	// Ending a null handle ends no session.
	adapter.EndSession(nullptr);
	EXPECT_EQ(adapter.OpenSessions(), 1);
	EXPECT_FALSE(adapter.UnloadIfUnused());
	adapter.EndSession(second);
	EXPECT_TRUE(log.Lines(kTag).empty());
	EXPECT_EQ(enginestub::Violations(),
		  (std::vector<std::string>{ "release of an unknown handle",
					     "destroy of an unknown handle" }));

	EXPECT_TRUE(adapter.UnloadIfUnused());
	EXPECT_EQ(log.Lines(kTag), UnloadLines());
}

// Sessions are counted by identity: only a session the adapter opened
// counts, and ends once. A handle it did not open (the platform's) is ended
// but not counted; a handle ended before does not reach the engine again
// (one error line), until the engine gives its address to a new session.
TEST_F(AdapterTest, SessionsAreCountedAndEndedByIdentity)
{
	PostprocAdapter adapter(STUB_ENGINE_PATH, STUB_ADAPT_PATH);
	using State = SessionRegistry::State;
	PostprocSessionParams unpack = SessionOfType(kSessionRawUnpack);
	PostprocHandle ours = adapter.Create(&unpack);
	PostprocHandle kept = adapter.Create(&unpack);
	auto createDirectly = reinterpret_cast<PostprocHandle (*)(const PostprocSessionParams*)>(
		dlsym(RTLD_DEFAULT, "CameraPostProc_Create"));
	ASSERT_NE(createDirectly, nullptr);
	PostprocHandle platforms = createDirectly(&unpack);
	ASSERT_NE(platforms, nullptr);
	EXPECT_EQ(adapter.OpenSessions(), 2);
	EXPECT_EQ(adapter.SessionState(ours), State::Open);
	EXPECT_EQ(adapter.SessionState(platforms), State::Unknown);
	log.Clear();

	struct Case {
		const char* what;
		PostprocHandle handle;
		size_t engineCalls; // release and destroy, or nothing
		int64_t openAfter;
		bool refusedLine;
	};
	const Case cases[] = {
		{ "our session", ours, 2, 1, false },
		{ "our session again", ours, 0, 1, true },
		{ "the platform's session", platforms, 2, 1, false },
		{ "the platform's session again", platforms, 0, 1, true },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		size_t before = enginestub::Calls().size();
		log.Clear();
		adapter.EndSession(c.handle);
		EXPECT_EQ(enginestub::Calls().size() - before, c.engineCalls);
		EXPECT_EQ(adapter.OpenSessions(), c.openAfter);
		EXPECT_EQ(adapter.SessionState(c.handle), State::Ended);
		std::vector<LogLine> expected;
		if (c.refusedLine)
			expected.push_back(Error(Format(
				"EndSession: session %p was already ended, not ended again", c.handle)));
		EXPECT_EQ(log.Lines(kTag), expected);
	}
	EXPECT_TRUE(enginestub::Violations().empty());
	// The session still open keeps the engine; once it ends, nothing does.
	EXPECT_FALSE(adapter.UnloadIfUnused());
	adapter.EndSession(kept);
	EXPECT_EQ(adapter.OpenSessions(), 0);
	log.Clear();
	EXPECT_TRUE(adapter.UnloadIfUnused());
}

// Many sessions open at once (more than the old fixed table held): every
// one is counted and ends once.
TEST_F(AdapterTest, ManySessionsOpenAtOnceAreAllCounted)
{
	PostprocAdapter adapter(STUB_ENGINE_PATH, STUB_ADAPT_PATH);
	PostprocSessionParams unpack = SessionOfType(kSessionRawUnpack);
	const int count = 70;
	std::vector<PostprocHandle> handles;
	for (int i = 0; i < count; i++) {
		handles.push_back(adapter.Create(&unpack));
		ASSERT_NE(handles.back(), nullptr);
	}
	EXPECT_EQ(adapter.OpenSessions(), count);
	for (PostprocHandle handle : handles)
		EXPECT_EQ(adapter.SessionState(handle), SessionRegistry::State::Open);
	for (PostprocHandle handle : handles) {
		adapter.EndSession(handle);
		adapter.EndSession(handle);
	}
	EXPECT_EQ(adapter.OpenSessions(), 0);
	EXPECT_TRUE(enginestub::Violations().empty());
	log.Clear();
	EXPECT_TRUE(adapter.UnloadIfUnused());
}

// A handle handed in by the platform is a live session again, even at the
// address of a session ended before, and its end reaches the engine once.
TEST_F(AdapterTest, HandedInHandleIsLiveAgain)
{
	PostprocAdapter adapter(STUB_ENGINE_PATH, STUB_ADAPT_PATH);
	PostprocSessionParams unpack = SessionOfType(kSessionRawUnpack);
	PostprocHandle handle = adapter.Create(&unpack);
	adapter.EndSession(handle);
	ASSERT_EQ(adapter.SessionState(handle), SessionRegistry::State::Ended);
	SessionHolder holder;
	ASSERT_EQ(adapter.HandIn(holder, handle), SessionRegistry::HandedIn::Held);
	EXPECT_EQ(adapter.SessionState(handle), SessionRegistry::State::Open);
	EXPECT_EQ(adapter.UseHeld(holder).Handle(), handle);
	size_t before = enginestub::Calls().size();
	adapter.EndHandedBack(handle);
	EXPECT_EQ(enginestub::Calls().size() - before, 2u);
	EXPECT_FALSE(adapter.UseHeld(holder)) << "the end cleared the holder";
	EXPECT_EQ(adapter.SessionState(handle), SessionRegistry::State::Ended);
}

// After the exit step every call acts as a failed one and reaches nothing,
// and destroying the adapter later unloads nothing twice.
TEST_F(AdapterTest, AfterTheExitStepEveryCallFailsAndReachesNothing)
{
	{
		PostprocAdapter adapter(STUB_ENGINE_PATH, STUB_ADAPT_PATH);
		adapter.HoldResourcePoolHandle("IPEClient", nullptr);
		ASSERT_TRUE(adapter.UnloadIfUnused());
		enginestub::Reset();
		adaptstub::Reset();
		log.Clear();

		PostprocSessionParams unpack = SessionOfType(kSessionRawUnpack);
		EXPECT_EQ(adapter.Create(&unpack), nullptr);
		PostprocProcessParams request;
		EXPECT_NE(PostprocResultStatus(
				  adapter.Process(reinterpret_cast<PostprocHandle>(0x42), &request)),
			  0u);
		adapter.EndSession(reinterpret_cast<PostprocHandle>(0x42));
		adapter.HoldResourcePoolHandle("IPEClient", reinterpret_cast<PostprocHandle>(0x42));
		EXPECT_FALSE(adapter.UnloadIfUnused());

		EXPECT_TRUE(enginestub::Calls().empty());
		EXPECT_TRUE(adaptstub::HeldHandles().empty());
	}
	EXPECT_TRUE(log.Lines(kTag).empty());
}

// Threads open, use and end sessions while the exit step is tried over and
// over: it succeeds only once nothing is open or running, and after it no
// call reaches the engine. Under TSan this also shows that entering a call
// and the exit step share no unsynchronised state.
TEST_F(AdapterTest, ExitStepRacingWithCallsOnOtherThreads)
{
	enginestub::SetRecording(false);
	PostprocAdapter adapter(STUB_ENGINE_PATH, STUB_ADAPT_PATH);
	constexpr int kThreads = 4;
	constexpr int kRounds = 2000;
	std::atomic<bool> admittedAfterARefusal{ false };
	std::atomic<bool> sessionUsedAfterExitStep{ false };
	std::atomic<bool> unloaded{ false };
	std::atomic<int> roundsDone{ 0 };
	std::atomic<int> workersRunning{ kThreads };
	// Workers go on past their rounds until the first attempt has returned,
	// so that a loaded machine cannot let them all finish before it.
	std::atomic<bool> firstAttemptReturned{ false };
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++)
		threads.emplace_back([&] {
			PostprocSessionParams unpack = SessionOfType(kSessionRawUnpack);
			bool refused = false;
			for (int i = 0; i < kRounds || !firstAttemptReturned.load(); i++) {
				PostprocHandle handle = adapter.Create(&unpack);
				if (!handle) {
					refused = true;
					continue;
				}
				// Only the real unload refuses, and it is for good.
				if (refused)
					admittedAfterARefusal.store(true);
				if (unloaded.load())
					sessionUsedAfterExitStep.store(true);
				PostprocProcessParams request;
				EXPECT_EQ(adapter.Process(handle, &request), 0u);
				adapter.EndSession(handle);
				roundsDone.fetch_add(1);
			}
			workersRunning.fetch_sub(1);
		});
	// Tried only once the threads are busy, so that it races with them.
	while (roundsDone.load() < kThreads * 20)
		std::this_thread::yield();
	// An attempt counts as made during the race when a worker was still
	// running after it had returned.
	int refusedWhileRunning = 0;
	bool unloadedWhileRunning = false;
	for (;;) {
		bool done = adapter.UnloadIfUnused();
		bool running = workersRunning.load() > 0;
		firstAttemptReturned.store(true);
		if (done) {
			unloadedWhileRunning = running;
			break;
		}
		if (running)
			refusedWhileRunning++;
		std::this_thread::yield();
	}
	unloaded.store(true);
	for (std::thread& thread : threads)
		thread.join();

	// The step really raced with the calls: refused while they ran, or
	// through while they still ran (and refused them from then on).
	EXPECT_TRUE(refusedWhileRunning > 0 || unloadedWhileRunning)
		<< "the exit step was only tried once every worker had finished";

	// A session that was open could not have let the step through; every
	// create after it was refused.
	EXPECT_FALSE(sessionUsedAfterExitStep.load());
	EXPECT_FALSE(admittedAfterARefusal.load());
	EXPECT_EQ(adapter.OpenSessions(), 0);
	enginestub::SetRecording(true);
	PostprocSessionParams unpack = SessionOfType(kSessionRawUnpack);
	EXPECT_EQ(adapter.Create(&unpack), nullptr);
	EXPECT_TRUE(enginestub::Calls().empty());
	EXPECT_TRUE(enginestub::Violations().empty());
}

} // namespace
