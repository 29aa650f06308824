// The host stand-ins keep the target's semantics that the library relies on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <cutils/properties.h>
#include <securec.h>

#include "LogCapture.h"
#include "NativeHandleLookup.h"
#include "hostplatform/HostBuffers.h"

namespace {

// Pins down three host replacements: system properties, the bounded snprintf_s and memset_s, and
// the registry that maps a buffer address to a native handle. The registry tests follow a handle
// through its life: registering an address issues it, a lookup by address finds it, and
// unregistering or registering again retires it. A pin holds back the call that retires, so those
// tests run that call on a second thread and end the pin from the first. Properties and
// registrations outlive a single call, so tests use their own keys and unregister their buffers
// before the memory goes away.
TEST(HostPropertiesTest, BooleanSpellings)
{
	const char* key = "test.bool";
	for (const char* yes : { "1", "y", "yes", "on", "true" }) {
		ASSERT_EQ(property_set(key, yes), 0);
		// The default is the opposite of the expected answer, so a spelling that was not
		// recognised would show.
		EXPECT_EQ(property_get_bool(key, 0), 1) << yes;
	}
	for (const char* no : { "0", "n", "no", "off", "false" }) {
		ASSERT_EQ(property_set(key, no), 0);
		EXPECT_EQ(property_get_bool(key, 1), 0) << no;
	}
	for (const char* other : { "", "2", "TRUE", "yess" }) {
		ASSERT_EQ(property_set(key, other), 0);
		// An unrecognised value yields the caller's default, which is why it is read with both.
		// TRUE shows that case matters, and yess that a matching prefix is not enough.
		EXPECT_EQ(property_get_bool(key, 1), 1) << other;
		EXPECT_EQ(property_get_bool(key, 0), 0) << other;
	}
	EXPECT_EQ(property_get_bool("test.unset", 1), 1);
}

TEST(HostPropertiesTest, ValuesAndDefaults)
{
	char value[PROPERTY_VALUE_MAX];
	// The returned length is that of the text stored in the buffer, also when it is the default:
	// "0" gives 1.
	EXPECT_EQ(property_get("test.unset", value, "0"), 1);
	EXPECT_STREQ(value, "0");
	ASSERT_EQ(property_set("test.text", "0x10"), 0);
	EXPECT_EQ(property_get("test.text", value, "0"), 4);
	EXPECT_STREQ(value, "0x10");
	// The longest accepted value is 91 characters, which leaves room for the terminating zero in a
	// buffer of PROPERTY_VALUE_MAX bytes; 92 is refused.
	EXPECT_EQ(property_set("test.text", std::string(92, 'x').c_str()), -1);
	EXPECT_EQ(property_set("test.text", std::string(91, 'x').c_str()), 0);
	EXPECT_EQ(property_get("test.text", value, ""), 91);
}

TEST(HostBoundedTest, SnprintfSCutsAsTheTargetDoes)
{
	char buffer[8];
	// Fits: length returned.
	EXPECT_EQ(snprintf_s(buffer, sizeof(buffer), 7, "%s", "abc"), 3);
	EXPECT_STREQ(buffer, "abc");
	// Cut by count below capacity: -1, cut text kept.
	EXPECT_EQ(snprintf_s(buffer, sizeof(buffer), 4, "%s", "abcdefgh"), -1);
	EXPECT_STREQ(buffer, "abcd");
	// Does not fit the capacity: -1, empty text.
	EXPECT_EQ(snprintf_s(buffer, sizeof(buffer), 8, "%s", "abcdefgh"), -1);
	// Eight characters and the terminator need nine bytes. Unlike the cut by count above, this
	// case keeps none of the text, so a caller cannot rely on finding a usable prefix after -1.
	EXPECT_STREQ(buffer, "");
	// Bad arguments.
	EXPECT_EQ(snprintf_s(nullptr, 8, 7, "x"), -1);
	EXPECT_EQ(snprintf_s(buffer, 0, 7, "x"), -1);
}

TEST(HostBoundedTest, MemsetSFillsWithinCapacity)
{
	unsigned char buffer[8];
	// 0xff marks untouched bytes, so the checks can tell where a fill stopped.
	std::memset(buffer, 0xff, sizeof(buffer));
	EXPECT_EQ(memset_s(buffer, 4, 0, 4), 0);
	EXPECT_EQ(buffer[3], 0);
	EXPECT_EQ(buffer[4], 0xff);
	// Eight bytes are asked for with a capacity of six: the call reports an error yet still clears
	// the six that fit, and byte 6 keeps its 0xff.
	EXPECT_NE(memset_s(buffer, 6, 0, 8), 0);
	EXPECT_EQ(buffer[5], 0);
	EXPECT_EQ(buffer[6], 0xff);
	EXPECT_NE(memset_s(nullptr, 4, 0, 4), 0);
}

using hostplatform::BufferDescription;
using hostplatform::BufferLayout;
using hostplatform::HandleState;
using hostplatform::HostNativeHandle;

// Renders an address with %p so that the expected waiting line can be compared as text with the
// logged one.
std::string PointerText(const void* pointer)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%p", pointer);
	return text;
}

// Goes through the camera-side lookup rather than a registry function, so the tests see the handle
// that a user of that lookup gets.
void* Lookup(void* addr)
{
	return ZoZoviru::CameraBufferGrallocMgr::GetNativeHandle(addr, "test");
}

// What the registrant said travels with the handle, and the lookup gives it.
TEST(HostBuffersTest, AHandleCarriesTheBuffersDescription)
{
	std::vector<uint8_t> bytes(4096);
	// This form gives no layout, so the description reads Unknown. The size is what the registrant
	// says, 1000, not the 4096 bytes behind the address.
	const HostNativeHandle* plain = hostplatform::RegisterBuffer(bytes.data(), 1000, 40, 20);
	EXPECT_EQ(plain->magic, HostNativeHandle::kMagic);
	EXPECT_EQ(plain->size, 1000u);
	EXPECT_EQ(plain->stride, 40);
	EXPECT_EQ(plain->height, 20);
	EXPECT_EQ(plain->description.layout, BufferLayout::Unknown);

	// The same address is registered a second time, so the lookup must now give this handle. Width
	// 60 and stride 64 differ on purpose: swapping them would fail.
	const HostNativeHandle* described = hostplatform::RegisterBuffer(
		bytes.data(), bytes.size(), BufferDescription{ BufferLayout::Nv12, 60, 30, 64 });
	EXPECT_EQ(Lookup(bytes.data()), described);
	EXPECT_EQ(described->addr, bytes.data());
	EXPECT_EQ(described->size, bytes.size());
	EXPECT_EQ(described->stride, 64);
	EXPECT_EQ(described->height, 30);
	EXPECT_EQ(described->description.layout, BufferLayout::Nv12);
	EXPECT_EQ(described->description.width, 60);
	EXPECT_EQ(described->description.height, 30);
	EXPECT_EQ(described->description.stride, 64);
	// The entry has to go before the vector frees its memory, since a later allocation may get the
	// same address.
	hostplatform::UnregisterBuffer(bytes.data());
}

// A handle never changes: a new registration makes a new handle, the old
// one keeps its record and reads as retired, as an unregistered one does.
TEST(HostBuffersTest, RegisteringAgainMakesANewHandleAndRetiresTheOld)
{
	std::vector<uint8_t> bytes(256);
	const HostNativeHandle* first = hostplatform::RegisterBuffer(bytes.data(), 100, 10, 5);
	const HostNativeHandle* second = hostplatform::RegisterBuffer(bytes.data(), 200, 20, 8);
	EXPECT_NE(first, second);
	// Reads through a retired handle on purpose: its storage must outlive the registration, or
	// code still holding the pointer would read freed memory.
	EXPECT_EQ(first->size, 100u);
	EXPECT_EQ(first->stride, 10);
	EXPECT_EQ(first->height, 5);
	EXPECT_EQ(hostplatform::StateOf(first), HandleState::Retired);
	EXPECT_EQ(hostplatform::ResolveHandle(first), nullptr);
	EXPECT_EQ(hostplatform::StateOf(second), HandleState::Registered);
	EXPECT_EQ(hostplatform::ResolveHandle(second), second);
	EXPECT_EQ(Lookup(bytes.data()), second);

	hostplatform::UnregisterBuffer(bytes.data());
	EXPECT_EQ(hostplatform::StateOf(second), HandleState::Retired);
	EXPECT_EQ(hostplatform::ResolveHandle(second), nullptr);
	EXPECT_EQ(Lookup(bytes.data()), nullptr);
	EXPECT_EQ(second->size, 200u);

	// Back again: a third handle, never one of the earlier two.
	const HostNativeHandle* third = hostplatform::RegisterBuffer(bytes.data(), 100, 10, 5);
	// The arguments equal those of the first registration. Reusing that handle would make an old
	// pointer to it read as registered again.
	EXPECT_NE(third, first);
	EXPECT_NE(third, second);
	hostplatform::UnregisterAllBuffers();
	EXPECT_EQ(hostplatform::StateOf(third), HandleState::Retired);

	int notAHandle = 0;
	// An address the registry did not issue reads as Unknown, which keeps it apart from a handle
	// that was once good and is now Retired.
	EXPECT_EQ(hostplatform::StateOf(&notAHandle), HandleState::Unknown);
	EXPECT_EQ(hostplatform::ResolveHandle(&notAHandle), nullptr);
	EXPECT_EQ(hostplatform::ResolveHandle(nullptr), nullptr);
}

// One way to retire a buffer. The function receives the buffer's address, which the unregister_all
// case ignores.
struct WaitCase {
	const char* name;
	const char* call; // how the waiting line names the call
	std::function<void(void* addr)> retire;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const WaitCase& c, std::ostream* out)
{
	*out << c.name;
}

const WaitCase kWaitCases[] = {
	{ "unregister", "UnregisterBuffer", [](void* addr) { hostplatform::UnregisterBuffer(addr); } },
	{ "unregister_all", "UnregisterAllBuffers",
	  [](void*) { hostplatform::UnregisterAllBuffers(); } },
	{ "register_again", "RegisterBuffer",
	  [](void* addr) { hostplatform::RegisterBuffer(addr, 64); } },
};

class HostBufferPinTest : public ::testing::TestWithParam<WaitCase>
{
};

// A pinned buffer is retired at once (no new pin), but the call returns
// only when the pin ends, after one line naming the work.
TEST_P(HostBufferPinTest, RetiringAPinnedBufferWaitsForItsWork)
{
	const WaitCase& c = GetParam();
	std::vector<uint8_t> bytes(64);
	const HostNativeHandle* handle = hostplatform::RegisterBuffer(bytes.data(), bytes.size());
	const HostNativeHandle* record = nullptr;
	// The text given with the pin comes back in the waiting line, so it has to match the expected
	// line below word for word.
	ASSERT_EQ(hostplatform::PinHandle(handle, "IPE streaming frame 4", &record),
		  HandleState::Registered);
	EXPECT_EQ(record, handle);

	rptest::LogCapture log;
	std::atomic<bool> returned{ false };
	// The retiring call blocks while the pin is held, so it needs its own thread; this one must
	// stay free to end the pin.
	std::thread caller([&] {
		c.retire(bytes.data());
		returned = true;
	});
	const std::string line =
		std::string(c.call) + ": buffer " + PointerText(bytes.data()) +
		" is read by IPE streaming frame 4; waiting until that work is done";
	// Polls for up to 600 times 5 ms, about three seconds. Once the line is there, the call is
	// known to have reached its wait.
	for (int i = 0; i < 600 && log.Count(line) == 0; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	// Gives a call that logged the line but did not wait the time to return and set the flag.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_FALSE(returned);
	// Refusing new pins during the wait keeps later work from prolonging it.
	EXPECT_EQ(hostplatform::PinHandle(handle, "later work", &record), HandleState::Retired);

	// The unpin must come before the join, or both threads would wait for each other.
	hostplatform::UnpinHandle(handle);
	caller.join();
	EXPECT_TRUE(returned);
	EXPECT_EQ(log.Messages("hostbuffers"), std::vector<std::string>{ line });
	// The register_again case leaves a fresh registration for this address; it must not outlast
	// the vector.
	hostplatform::UnregisterBuffer(bytes.data());
}

INSTANTIATE_TEST_SUITE_P(Calls, HostBufferPinTest, ::testing::ValuesIn(kWaitCases),
			 [](const ::testing::TestParamInfo<WaitCase>& info) {
				 // The case name becomes the end of the test name, where GoogleTest accepts
				 // letters, digits and underscores.
				 return std::string(info.param.name);
			 });

// Without a pin nothing waits and nothing is logged; a handle pinned twice
// waits for both.
TEST(HostBufferPinTest, OnlyPinnedBuffersWaitAndEveryPinCounts)
{
	rptest::LogCapture log;
	std::vector<uint8_t> bytes(64);
	hostplatform::UnregisterBuffer(hostplatform::RegisterBuffer(bytes.data(), 64)->addr);
	EXPECT_EQ(log.Messages("hostbuffers"), std::vector<std::string>{});

	const HostNativeHandle* handle = hostplatform::RegisterBuffer(bytes.data(), 64);
	const HostNativeHandle* record = nullptr;
	ASSERT_EQ(hostplatform::PinHandle(handle, "a", &record), HandleState::Registered);
	ASSERT_EQ(hostplatform::PinHandle(handle, "b", &record), HandleState::Registered);
	std::future<void> unregistered =
		std::async(std::launch::async, [&] { hostplatform::UnregisterBuffer(bytes.data()); });
	// Two pins go down to one. Whether the task is already waiting or has not started yet, it
	// cannot finish while the second pin stands, so the 100 ms wait has to time out.
	hostplatform::UnpinHandle(handle);
	EXPECT_EQ(unregistered.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
	hostplatform::UnpinHandle(handle);
	unregistered.get();
	int notAHandle = 0;
	EXPECT_EQ(hostplatform::PinHandle(&notAHandle, "c", &record), HandleState::Unknown);
}

} // namespace
