// A caller's process exiting while the library still has work with an
// engine that exit really unloads (an ordinary shared library, as on the
// device). Three ways a caller ends, chosen by the first argument:
//
//   open-session-at-exit  a global object created before the first engine
//                         call owns an asynchronous client with an open
//                         session and destroys it after main has returned;
//   calls-after-unload    every session has ended when main returns; the
//                         global object then sends new requests and ends
//                         sessions again, after the engine was unloaded;
//   pending-completion    main returns while a completion is still to come
//                         on the engine's thread; the client is never
//                         destroyed;
//   destroy-in-completion the caller's completion destroys its client
//                         (the last session ends) and is still running
//                         on the engine's thread when main returns;
//   platform-session-ended as open-session-at-exit, and before main
//                         returns the platform opens a session of its own,
//                         hands it to ML AWB, whose request ends it: that
//                         end is not one of the library's sessions, so the
//                         IFE session still keeps the engine loaded.
//
// The last global destructor checks what the engine was asked and what the
// adapter logged, prints the verdict and, on a failure, ends the process
// with status 1. A crash or a sanitizer report fails the test as well.
#include <android/log.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "ExitControl.h"
#include "PostprocRecords.h"
#include "resourcepool/IFEClient.h"
#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/MLAWBClient.h"
#include "resourcepool/ResourcePool.h"

using exitcontrol::Calls;
using exitcontrol::Entry;

namespace {

enum class Scenario {
	kUnknown,
	kOpenSessionAtExit,
	kCallsAfterUnload,
	kPendingCompletion,
	kDestroyInCompletion,
	kPlatformSessionEnded,
};

const char* const kUnloadEngineLine = "~PostprocAdapter/36: dlclose libcamerapostproc.so";
const char* const kUnloadAdaptLine = "~PostprocAdapter/41: dlclose libcamx_adapt_plat.so";

// Everything below is trivially destructible: still valid while the
// process exits, whatever the order of the destructors.
Scenario gScenario = Scenario::kUnknown;
constexpr int kMaxLines = 8;
constexpr size_t kLineSize = 128;
char gAdapterLines[kMaxLines][kLineSize];
std::atomic<int> gAdapterLineCount{ 0 };
int gCallsAtMainReturn[exitcontrol::kEntries];
std::atomic<int> gCompletions{ 0 };
std::atomic<bool> gCompletedOffMainThread{ false };
std::thread::id gMainThread;
int gLateIfeResult = -100;
std::atomic<bool> gDestroyedInCompletion{ false };
std::atomic<bool> gExitStepPassed{ false };
int gLateIpeResult = -100;

// The adapter's debug lines (its unload lines), in order.
void RecordLine(const struct __android_logger_data* data, const char* message)
{
	if (data->priority != ANDROID_LOG_DEBUG || std::strcmp(data->tag, "PostprocAdapter") != 0)
		return;
	int index = gAdapterLineCount.fetch_add(1);
	if (index < kMaxLines)
		std::snprintf(gAdapterLines[index], kLineSize, "%s", message);
}

bool AdapterLinesAre(const char* first, const char* second)
{
	int count = gAdapterLineCount.load();
	int expected = first ? (second ? 2 : 1) : 0;
	if (count != expected)
		return false;
	return (!first || std::strcmp(gAdapterLines[0], first) == 0) &&
	       (!second || std::strcmp(gAdapterLines[1], second) == 0);
}

bool Loaded(const char* path)
{
	void* lib = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
	if (!lib)
		return false;
	dlclose(lib);
	return true;
}

bool NoCallSinceMainReturned()
{
	for (int entry = 0; entry < exitcontrol::kEntries; entry++)
		if (Calls(static_cast<Entry>(entry)) != gCallsAtMainReturn[entry])
			return false;
	return true;
}

bool OneMore(Entry entry)
{
	return Calls(entry) == gCallsAtMainReturn[entry] + 1;
}

uint8_t gPixels[4096];
int gMetadata;

std::shared_ptr<IfeProcInfo> IfeRequest(int frameNum)
{
	auto info = std::make_shared<IfeProcInfo>();
	info->width = 32;
	info->height = 16;
	info->stride = 32;
	info->format = 16;
	info->addr = gPixels;
	IfeOutputInfo output;
	output.width = 32;
	output.height = 16;
	output.addr = gPixels + 2048;
	info->outputs.push_back(output);
	info->frameNum = frameNum;
	info->callback = [](int) {
		if (std::this_thread::get_id() != gMainThread)
			gCompletedOffMainThread.store(true);
		gCompletions.fetch_add(1);
	};
	return info;
}

IPEReprocInfo IpeRequest()
{
	IPEReprocInfo info{};
	info.srcAddr = gPixels;
	info.srcWidth = info.dstWidth = 16;
	info.srcHeight = info.dstHeight = 16;
	info.srcStride = info.dstStride = 16;
	info.srcFormat = info.dstFormat = 35;
	info.dstAddr = gPixels + 2048;
	info.pCameraMetadata = &gMetadata;
	return info;
}

bool WaitUntil(const std::atomic<bool>& flag)
{
	for (int i = 0; i < 10000 && !flag.load(); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	return flag.load();
}

bool WaitFor(Entry entry, int calls)
{
	for (int i = 0; i < 10000 && Calls(entry) < calls; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	return Calls(entry) >= calls;
}

// Constructed first, so destroyed last: after the adapter's exit step and
// after the owner below.
class ExitChecks
{
public:
	~ExitChecks()
	{
		const char* failure = Failure();
		if (failure) {
			std::printf("exit checks FAILED: %s\n", failure);
			std::fflush(stdout);
			std::_Exit(1);
		}
		std::printf("exit checks passed\n");
		std::fflush(stdout);
	}

private:
	static const char* Failure()
	{
		switch (gScenario) {
		case Scenario::kOpenSessionAtExit:
		case Scenario::kPlatformSessionEnded:
			if (!AdapterLinesAre(nullptr, nullptr))
				return "the engine was unloaded while a session was open";
			if (!OneMore(exitcontrol::kReleaseResources) || !OneMore(exitcontrol::kDestroy))
				return "the late Destroy did not end the session in the engine";
			if (!Loaded(ORDINARY_ENGINE_PATH))
				return "the engine is not loaded";
			return nullptr;
		case Scenario::kCallsAfterUnload:
			if (!AdapterLinesAre(kUnloadEngineLine, kUnloadAdaptLine))
				return "not unloaded with its two lines, engine first";
			if (!NoCallSinceMainReturned())
				return "a call reached the engine or adaptation library after the "
				       "unload";
			if (gLateIfeResult != 1 || gLateIpeResult != 1)
				return "requests after the unload did not fail with 1";
			if (Loaded(ORDINARY_ENGINE_PATH) || Loaded(ORDINARY_ADAPT_PATH))
				return "the libraries are still mapped: the test would prove "
				       "nothing";
			return nullptr;
		case Scenario::kDestroyInCompletion:
			if (!AdapterLinesAre(nullptr, nullptr))
				return "the engine was unloaded while a completion of ours ran";
			if (!OneMore(exitcontrol::kCompleted) || gCompletions.load() != 1)
				return "the completion did not return to the engine";
			if (!Loaded(ORDINARY_ENGINE_PATH))
				return "the engine is not loaded";
			return nullptr;
		case Scenario::kPendingCompletion:
			if (!AdapterLinesAre(nullptr, nullptr))
				return "the engine was unloaded while a completion was to come";
			if (gCompletions.load() != 1 || !gCompletedOffMainThread.load())
				return "the completion did not reach the caller once, on the "
				       "engine's thread";
			if (!Loaded(ORDINARY_ENGINE_PATH))
				return "the engine is not loaded";
			return nullptr;
		case Scenario::kUnknown:
			break;
		}
		return "no scenario ran";
	}
};

// Created before the first engine call; ends its clients after main.
class GlobalOwner
{
public:
	~GlobalOwner()
	{
		switch (gScenario) {
		case Scenario::kOpenSessionAtExit:
		case Scenario::kPlatformSessionEnded:
			ife->Destroy();
			break;
		case Scenario::kCallsAfterUnload: {
			ife->Destroy();
			ife->Init();
			gLateIfeResult = ife->process(IfeRequest(2));
			ife->Destroy();
			IPEReprocInfo request = IpeRequest();
			gLateIpeResult = ipe->Process(&request);
			GetResourcePool()->ReleaseClientHandle("IPEClient", heldIpeSession);
			break;
		}
		case Scenario::kPendingCompletion:
			// The client is dropped without Destroy, as the caller who
			// returned from main would; only once the engine is done with
			// it, since its completion uses it.
			WaitFor(exitcontrol::kCompleted, 1);
			break;
		case Scenario::kDestroyInCompletion:
			// The exit step has run (it was registered after this object
			// was built): the completion may return now.
			gExitStepPassed.store(true);
			WaitFor(exitcontrol::kCompleted, 1);
			break;
		case Scenario::kUnknown:
			break;
		}
		ife.reset();
		ipe.reset();
	}

	std::shared_ptr<IFEClient> ife;
	std::shared_ptr<IPEReprocClient> ipe;
	PostprocHandle heldIpeSession = nullptr;
};

ExitChecks gChecks;
GlobalOwner gOwner;

Scenario ScenarioNamed(const char* name)
{
	if (std::strcmp(name, "open-session-at-exit") == 0)
		return Scenario::kOpenSessionAtExit;
	if (std::strcmp(name, "calls-after-unload") == 0)
		return Scenario::kCallsAfterUnload;
	if (std::strcmp(name, "pending-completion") == 0)
		return Scenario::kPendingCompletion;
	if (std::strcmp(name, "destroy-in-completion") == 0)
		return Scenario::kDestroyInCompletion;
	if (std::strcmp(name, "platform-session-ended") == 0)
		return Scenario::kPlatformSessionEnded;
	return Scenario::kUnknown;
}

// The platform opens an ML AWB session itself, straight from the engine,
// and hands it to the kind; the kind's next request uses and ends it.
int EndPlatformSessionThroughMLAWB()
{
	void* engine = dlopen(ORDINARY_ENGINE_PATH, RTLD_NOW | RTLD_NOLOAD);
	if (!engine)
		return 1;
	using CreateFn = PostprocHandle (*)(const PostprocSessionParams*);
	auto create = reinterpret_cast<CreateFn>(dlsym(engine, "CameraPostProc_Create"));
	dlclose(engine);
	if (!create)
		return 1;
	PostprocSessionParams params{};
	params.sessionType = kSessionMlAwb;
	PostprocHandle platforms = create(&params);
	std::shared_ptr<MLAWBClient> mlawb = GetResourcePool()->CreateMLAWBClient();
	mlawb->SetPostprocHandle(platforms);
	MLAWBInfo request{};
	request.srcAddr = gPixels;
	request.dstAddr = gPixels + 2048;
	request.srcWidth = request.srcHeight = request.srcStride = 16;
	request.dstWidth = request.dstHeight = request.dstStride = 16;
	request.pCameraMetadata = &gMetadata;
	int destroyedBefore = Calls(exitcontrol::kDestroy);
	if (mlawb->Process(&request) != 0 || Calls(exitcontrol::kDestroy) != destroyedBefore + 1)
		return 1;
	return 0;
}

int StartScenario()
{
	gOwner.ife = GetResourcePool()->CreateIFEClient();
	gOwner.ife->Init();
	exitcontrol::SetHoldCompletions(gScenario == Scenario::kPendingCompletion ||
					gScenario == Scenario::kDestroyInCompletion);
	std::shared_ptr<IfeProcInfo> first = IfeRequest(1);
	if (gScenario == Scenario::kDestroyInCompletion)
		first->callback = [](int) {
			gCompletions.fetch_add(1);
			// Ends the last session, then waits, still inside the
			// library's completion, until the process is past the exit
			// step.
			gOwner.ife->Destroy();
			gDestroyedInCompletion.store(true);
			WaitUntil(gExitStepPassed);
		};
	if (gOwner.ife->process(std::move(first)) != 0)
		return 1;
	if (gScenario == Scenario::kPlatformSessionEnded)
		return EndPlatformSessionThroughMLAWB();
	if (gScenario != Scenario::kCallsAfterUnload)
		return 0;

	// Every session ends before main returns: the IFE client's by Destroy,
	// the IPE reprocess one (held by the adaptation library) by the
	// platform's hand-back.
	gOwner.ife->Destroy();
	gOwner.ipe = GetResourcePool()->CreateIPEReprocClient();
	gOwner.ipe->Init(0, "exit");
	IPEReprocInfo request = IpeRequest();
	if (gOwner.ipe->Process(&request) != 0)
		return 1;
	gOwner.heldIpeSession = static_cast<PostprocHandle>(exitcontrol::HeldHandle());
	if (!gOwner.heldIpeSession)
		return 1;
	GetResourcePool()->ReleaseClientHandle("IPEClient", gOwner.heldIpeSession);
	return 0;
}

} // namespace

int main(int argc, char** argv)
{
	__android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
	__android_log_set_logger(RecordLine);
	gMainThread = std::this_thread::get_id();
	gScenario = argc > 1 ? ScenarioNamed(argv[1]) : Scenario::kUnknown;
	if (gScenario == Scenario::kUnknown) {
		std::fprintf(stderr,
			     "usage: %s open-session-at-exit|calls-after-unload|pending-completion|"
			     "destroy-in-completion|platform-session-ended\n",
			     argv[0]);
		return 2;
	}
	if (StartScenario() != 0) {
		std::printf("exit checks FAILED: the scenario could not start\n");
		return 1;
	}
	for (int entry = 0; entry < exitcontrol::kEntries; entry++)
		gCallsAtMainReturn[entry] = Calls(static_cast<Entry>(entry));
	// Let the engine's thread go just as main returns: its completion
	// runs while the process exits.
	if (gScenario == Scenario::kPendingCompletion)
		exitcontrol::ReleaseCompletions();
	// Returns once the completion has ended the session, while it runs.
	if (gScenario == Scenario::kDestroyInCompletion) {
		exitcontrol::ReleaseCompletions();
		if (!WaitUntil(gDestroyedInCompletion)) {
			std::printf(
				"exit checks FAILED: the completion did not destroy its client\n");
			return 1;
		}
	}
	return 0;
}
