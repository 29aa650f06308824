// The engine adapter against present, absent and incomplete vendor
// libraries, each with the exact lines a device log would show.
#include <gtest/gtest.h>

#include <dlfcn.h>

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
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{ Debug("~PostprocAdapter/36: dlclose libcamerapostproc.so") }));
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

TEST_F(AdapterTest, MissingEntryListsAllFourPointers)
{
	PostprocAdapter adapter(PARTIAL_ENGINE_PATH, STUB_ADAPT_PATH);
	void* lib = dlopen(PARTIAL_ENGINE_PATH, RTLD_NOW | RTLD_NOLOAD);
	ASSERT_NE(lib, nullptr);
	std::string expected = Format("Initialize/65: dlsym failed %p %p %p %p",
				      dlsym(lib, "CameraPostProc_Create"), nullptr,
				      dlsym(lib, "CameraPostProc_Destroy"),
				      dlsym(lib, "CameraPostProc_ReleaseResources"));
	dlclose(lib);
	EXPECT_EQ(log.Lines(kTag), (std::vector<LogLine>{
					   Info("Initialize/47: enter"),
					   Error(expected),
					   Error("PostprocAdapter/27: Initialize failed"),
				   }));
	EXPECT_NE(PostprocResultStatus(adapter.Process(nullptr, nullptr)), 0u);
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
			  (std::vector<LogLine>{ Info("HoldResourcePoolHandle/104: dlsym HoldResourcePool") }));
		auto held = adaptstub::HeldHandles();
		ASSERT_EQ(held.size(), 2u);
		EXPECT_EQ(held[0].first, "IPEClient");
		EXPECT_EQ(held[0].second, handle);
		log.Clear();
	}
	// Engine first, then the adaptation library.
	EXPECT_EQ(log.Lines(kTag), (std::vector<LogLine>{
					   Debug("~PostprocAdapter/36: dlclose libcamerapostproc.so"),
					   Debug("~PostprocAdapter/41: dlclose libcamx_adapt_plat.so"),
				   }));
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
	EXPECT_EQ(log.Lines(kTag), (std::vector<LogLine>{
					   Debug("~PostprocAdapter/36: dlclose libcamerapostproc.so"),
					   Debug("~PostprocAdapter/41: dlclose libcamx_adapt_plat.so"),
				   }));
	EXPECT_EQ(dlopen(ADAPT_WITHOUT_HOLD_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

} // namespace
