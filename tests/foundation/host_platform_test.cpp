// The host stand-ins keep the target's semantics that the library relies on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RP_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RP_SANITIZED_HEAP 1
#endif
#endif
#ifdef RP_SANITIZED_HEAP
#include <sanitizer/allocator_interface.h>
#endif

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

HostNativeHandle RecordOf(const void* handle)
{
	HostNativeHandle record{};
	EXPECT_TRUE(hostplatform::ResolveHandle(handle, &record)) << handle;
	return record;
}

// What the registrant said travels with the handle, and the lookup gives it.
TEST(HostBuffersTest, AHandleCarriesTheBuffersDescription)
{
	std::vector<uint8_t> bytes(4096);
	const HostNativeHandle plain =
		RecordOf(hostplatform::RegisterBuffer(bytes.data(), 1000, 40, 20));
	EXPECT_EQ(plain.magic, HostNativeHandle::kMagic);
	EXPECT_EQ(plain.size, 1000u);
	EXPECT_EQ(plain.stride, 40);
	EXPECT_EQ(plain.height, 20);
	EXPECT_EQ(plain.description.layout, BufferLayout::Unknown);

	void* handle = hostplatform::RegisterBuffer(
		bytes.data(), bytes.size(), BufferDescription{ BufferLayout::Nv12, 60, 30, 64 });
	EXPECT_EQ(Lookup(bytes.data()), handle);
	const HostNativeHandle described = RecordOf(handle);
	EXPECT_EQ(described.addr, bytes.data());
	EXPECT_EQ(described.size, bytes.size());
	EXPECT_EQ(described.stride, 64);
	EXPECT_EQ(described.height, 30);
	EXPECT_EQ(described.description.layout, BufferLayout::Nv12);
	EXPECT_EQ(described.description.width, 60);
	EXPECT_EQ(described.description.height, 30);
	EXPECT_EQ(described.description.stride, 64);

	// The three-argument form writes the handle, the size and the stride.
	void* written = nullptr;
	uint64_t info0 = 0;
	uint64_t info1 = 0;
	ClientParams params{ &info0, &info1, &written };
	EXPECT_EQ(ZoZoviru::CameraBufferGrallocMgr::GetNativeHandle(bytes.data(), params, "test"), 0);
	EXPECT_EQ(written, handle);
	EXPECT_EQ(info0, bytes.size());
	EXPECT_EQ(info1, 64u);
	hostplatform::UnregisterBuffer(bytes.data());
}

// A handle never changes: a new registration makes a new handle, the old
// one reads as retired, as an unregistered one does.
TEST(HostBuffersTest, RegisteringAgainMakesANewHandleAndRetiresTheOld)
{
	std::vector<uint8_t> bytes(256);
	void* first = hostplatform::RegisterBuffer(bytes.data(), 100, 10, 5);
	void* second = hostplatform::RegisterBuffer(bytes.data(), 200, 20, 8);
	EXPECT_NE(first, second);
	HostNativeHandle record{};
	EXPECT_EQ(hostplatform::StateOf(first), HandleState::Retired);
	EXPECT_FALSE(hostplatform::ResolveHandle(first, &record));
	EXPECT_EQ(hostplatform::StateOf(second), HandleState::Registered);
	EXPECT_EQ(RecordOf(second).size, 200u);
	EXPECT_EQ(Lookup(bytes.data()), second);

	hostplatform::UnregisterBuffer(bytes.data());
	EXPECT_EQ(hostplatform::StateOf(second), HandleState::Retired);
	EXPECT_FALSE(hostplatform::ResolveHandle(second, &record));
	EXPECT_EQ(Lookup(bytes.data()), nullptr);

	// Back again: a third handle, never one of the earlier two.
	void* third = hostplatform::RegisterBuffer(bytes.data(), 100, 10, 5);
	EXPECT_NE(third, first);
	EXPECT_NE(third, second);
	hostplatform::UnregisterAllBuffers();
	EXPECT_EQ(hostplatform::StateOf(third), HandleState::Retired);

	int notAHandle = 0;
	EXPECT_EQ(hostplatform::StateOf(&notAHandle), HandleState::Unknown);
	EXPECT_FALSE(hostplatform::ResolveHandle(&notAHandle, &record));
	EXPECT_FALSE(hostplatform::ResolveHandle(nullptr, &record));
	EXPECT_EQ(hostplatform::StateOf(nullptr), HandleState::Unknown);
}

// The room of a retired handle is used again, and its handle still reads
// as retired, never as the buffer that now has that room: not through the
// state, the record, nor a pin.
TEST(HostBuffersTest, AStaleHandleOfAReusedSlotReadsAsRetired)
{
	std::vector<uint8_t> old(64, 0x11);
	std::vector<uint8_t> fresh(128, 0x22);
	void* stale = hostplatform::RegisterBuffer(old.data(), old.size());
	hostplatform::UnregisterBuffer(old.data());
	void* now = hostplatform::RegisterBuffer(fresh.data(), fresh.size());
	// The same slot (a handle's upper half names it), a later generation.
	ASSERT_EQ(reinterpret_cast<uintptr_t>(stale) >> 32, reinterpret_cast<uintptr_t>(now) >> 32);
	ASSERT_NE(stale, now);

	HostNativeHandle record{};
	EXPECT_EQ(hostplatform::StateOf(stale), HandleState::Retired);
	EXPECT_FALSE(hostplatform::ResolveHandle(stale, &record));
	const HostNativeHandle* pinned = nullptr;
	EXPECT_EQ(hostplatform::PinHandle(stale, "stale work", &pinned), HandleState::Retired);
	EXPECT_EQ(pinned, nullptr);
	hostplatform::UnpinHandle(stale); // no pin of the new buffer is taken away
	EXPECT_EQ(hostplatform::StateOf(now), HandleState::Registered);
	EXPECT_EQ(RecordOf(now).addr, fresh.data());

	// A later generation than any handed out is no handle at all.
	void* ahead = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(now) + 1);
	EXPECT_EQ(hostplatform::StateOf(ahead), HandleState::Unknown);
	hostplatform::UnregisterBuffer(fresh.data());
}

// Bytes the program holds on the heap now. The sanitizers' allocators keep
// freed blocks aside for a while; they count what is in use themselves.
size_t HeapInUse()
{
#ifdef RP_SANITIZED_HEAP
	return __sanitizer_get_current_allocated_bytes();
#else
	return mallinfo2().uordblks;
#endif
}

// The registry keeps what is registered now: a long run of register,
// lookup, pin (as the engine does), unregister leaves the heap as it was
// (it kept about 250 bytes per cycle for good).
TEST(HostBuffersTest, ALongRunKeepsTheHeapBounded)
{
	constexpr int kCycles = 100000;
	std::vector<uint8_t> bytes(4096);
	auto cycle = [&bytes](int i) {
		// A few addresses, as a program's buffers come and go.
		void* addr = bytes.data() + (i % 8) * 512;
		void* handle = hostplatform::RegisterBuffer(addr, 512, 64, 8);
		uint64_t info0 = 0;
		uint64_t info1 = 0;
		void* written = nullptr;
		ClientParams params{ &info0, &info1, &written };
		ZoZoviru::CameraBufferGrallocMgr::GetNativeHandle(addr, params, "RawUnpack");
		const HostNativeHandle* record = nullptr;
		if (hostplatform::PinHandle(Lookup(addr), "work", &record) == HandleState::Registered)
			hostplatform::UnpinHandle(handle);
		hostplatform::UnregisterBuffer(addr);
	};
	for (int i = 0; i < 1000; i++) // the table and maps at their working size
		cycle(i);
	const size_t before = HeapInUse();
	for (int i = 0; i < kCycles; i++)
		cycle(i);
	const size_t after = HeapInUse();
	EXPECT_LT(after, before + 64 * 1024) << "the heap grew by " << (after - before)
					     << " bytes over " << kCycles << " cycles";
}

// An address the lookup does not know is said once, with the name the
// client asked with: the engine then sees only a null handle.
TEST(HostBuffersTest, AnUnknownAddressIsSaidOnceWithTheCallersName)
{
	rptest::LogCapture log;
	std::vector<uint8_t> bytes(64);
	std::vector<uint8_t> other(64);
	EXPECT_EQ(ZoZoviru::CameraBufferGrallocMgr::GetNativeHandle(bytes.data(), "IPEReproc"),
		  nullptr);
	EXPECT_EQ(ZoZoviru::CameraBufferGrallocMgr::GetNativeHandle(bytes.data(), "Unknow"), nullptr);
	void* written = &bytes;
	uint64_t info0 = 1;
	uint64_t info1 = 1;
	ClientParams params{ &info0, &info1, &written };
	EXPECT_EQ(ZoZoviru::CameraBufferGrallocMgr::GetNativeHandle(other.data(), params, "RawUnpack"),
		  -1);
	EXPECT_EQ(written, nullptr);
	EXPECT_EQ(info0, 0u);
	EXPECT_EQ(info1, 0u);
	const std::string tail = " is no registered buffer; its request gets a null handle "
				 "(register it with RegisterBuffer)";
	EXPECT_EQ(log.Messages("hostbuffers"),
		  (std::vector<std::string>{ "GetNativeHandle: " + PointerText(bytes.data()) +
						     " (asked for as \"IPEReproc\")" + tail,
					     "GetNativeHandle: " + PointerText(other.data()) +
						     " (asked for as \"RawUnpack\")" + tail }));

	// Registered and unregistered again: a new mistake, said again.
	hostplatform::RegisterBuffer(bytes.data(), 64);
	hostplatform::UnregisterBuffer(bytes.data());
	log.Clear();
	Lookup(bytes.data());
	EXPECT_EQ(log.Messages("hostbuffers"),
		  std::vector<std::string>{ "GetNativeHandle: " + PointerText(bytes.data()) +
					    " (asked for as \"test\")" + tail });
}

// Lookups are recorded only while a test asks for it.
TEST(HostBuffersTest, LookupsAreRecordedOnlyWhenAskedFor)
{
	std::vector<uint8_t> bytes(64);
	hostplatform::RegisterBuffer(bytes.data(), bytes.size());
	hostplatform::SetLookupRecording(false);
	hostplatform::ClearLookupCalls();
	Lookup(bytes.data());
	EXPECT_TRUE(hostplatform::LookupCalls().empty());
	hostplatform::SetLookupRecording(true);
	Lookup(bytes.data());
	hostplatform::SetLookupRecording(false);
	const std::vector<hostplatform::LookupCall> calls = hostplatform::LookupCalls();
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].addr, bytes.data());
	EXPECT_EQ(calls[0].name, "test");
	EXPECT_FALSE(calls[0].withParams);
	hostplatform::ClearLookupCalls();
	hostplatform::UnregisterBuffer(bytes.data());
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

// Waits until `line` is logged (or a while has passed).
void AwaitLine(const rptest::LogCapture& log, const std::string& line)
{
	for (int i = 0; i < 600 && log.Count(line) == 0; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::string WaitLine(const char* call, const void* addr)
{
	return std::string(call) + ": buffer " + PointerText(addr) +
	       " is read by IPE streaming frame 4; waiting until that work is done";
}

// A pinned buffer is retired at once (no new pin), but the call returns
// only when the pin ends, after one line naming the work.
TEST_P(HostBufferPinTest, RetiringAPinnedBufferWaitsForItsWork)
{
	const WaitCase& c = GetParam();
	std::vector<uint8_t> bytes(64);
	void* handle = hostplatform::RegisterBuffer(bytes.data(), bytes.size());
	const HostNativeHandle* record = nullptr;
	ASSERT_EQ(hostplatform::PinHandle(handle, "IPE streaming frame 4", &record),
		  HandleState::Registered);
	EXPECT_EQ(record->addr, bytes.data());

	rptest::LogCapture log;
	std::atomic<bool> returned{ false };
	std::thread caller([&] {
		c.retire(bytes.data());
		returned = true;
	});
	const std::string line = WaitLine(c.call, bytes.data());
	AwaitLine(log, line);
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_FALSE(returned);
	EXPECT_EQ(hostplatform::PinHandle(handle, "later work", &record), HandleState::Retired);
	EXPECT_EQ(record->size, bytes.size()) << "a pinned record stays as it was";

	hostplatform::UnpinHandle(handle);
	caller.join();
	EXPECT_TRUE(returned);
	EXPECT_EQ(log.Messages("hostbuffers"), std::vector<std::string>{ line });
	hostplatform::UnregisterBuffer(bytes.data());
}

// A second call that retires the same address while the first still waits
// waits as well: either may be the one after which the caller frees the
// memory.
TEST_P(HostBufferPinTest, ASecondRetirementOfTheAddressWaitsToo)
{
	const WaitCase& second = GetParam();
	std::vector<uint8_t> bytes(64);
	void* handle = hostplatform::RegisterBuffer(bytes.data(), bytes.size());
	const HostNativeHandle* record = nullptr;
	ASSERT_EQ(hostplatform::PinHandle(handle, "IPE streaming frame 4", &record),
		  HandleState::Registered);

	for (const WaitCase* firstCase : { &kWaitCases[0], &kWaitCases[1], &kWaitCases[2] }) {
		SCOPED_TRACE(std::string(firstCase->name) + " then " + second.name);
		if (hostplatform::StateOf(handle) != HandleState::Registered) {
			handle = hostplatform::RegisterBuffer(bytes.data(), bytes.size());
			ASSERT_EQ(hostplatform::PinHandle(handle, "IPE streaming frame 4", &record),
				  HandleState::Registered);
		}
		rptest::LogCapture log;
		std::atomic<int> returned{ 0 };
		std::thread one([&] {
			firstCase->retire(bytes.data());
			returned++;
		});
		AwaitLine(log, WaitLine(firstCase->call, bytes.data()));
		std::thread two([&] {
			second.retire(bytes.data());
			returned++;
		});
		AwaitLine(log, WaitLine(second.call, bytes.data()));
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		EXPECT_EQ(returned, 0) << "a call returned while work still reads the buffer";
		hostplatform::UnpinHandle(handle);
		one.join();
		two.join();
		EXPECT_EQ(returned, 2);
		hostplatform::UnregisterBuffer(bytes.data());
	}
}

// A registration that waits for the old handle's work returns its own new
// handle, also when another thread retired that one meanwhile and its slot
// went to another buffer.
TEST(HostBufferPinTest, ARegistrationRetiredWhileItWaitsReturnsItsOwnHandle)
{
	std::vector<uint8_t> bytes(64);
	std::vector<uint8_t> other(64);
	void* first = hostplatform::RegisterBuffer(bytes.data(), bytes.size());
	const HostNativeHandle* record = nullptr;
	ASSERT_EQ(hostplatform::PinHandle(first, "IPE streaming frame 4", &record),
		  HandleState::Registered);
	rptest::LogCapture log;
	std::future<void*> registered = std::async(std::launch::async, [&] {
		return hostplatform::RegisterBuffer(bytes.data(), bytes.size());
	});
	AwaitLine(log, WaitLine("RegisterBuffer", bytes.data()));
	void* second = Lookup(bytes.data());
	ASSERT_NE(second, nullptr);
	std::future<void> unregistered =
		std::async(std::launch::async, [&] { hostplatform::UnregisterBuffer(bytes.data()); });
	AwaitLine(log, WaitLine("UnregisterBuffer", bytes.data()));
	// The second handle's slot is free again: this registration takes it.
	void* third = hostplatform::RegisterBuffer(other.data(), other.size());
	hostplatform::UnpinHandle(first);
	EXPECT_EQ(registered.get(), second);
	unregistered.get();
	EXPECT_EQ(hostplatform::StateOf(second), HandleState::Retired);
	EXPECT_EQ(hostplatform::StateOf(third), HandleState::Registered);
	hostplatform::UnregisterBuffer(other.data());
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
	hostplatform::RegisterBuffer(bytes.data(), 64);
	hostplatform::UnregisterBuffer(bytes.data());
	EXPECT_EQ(log.Messages("hostbuffers"), std::vector<std::string>{});

	void* handle = hostplatform::RegisterBuffer(bytes.data(), 64);
	const HostNativeHandle* record = nullptr;
	ASSERT_EQ(hostplatform::PinHandle(handle, "a", &record), HandleState::Registered);
	ASSERT_EQ(hostplatform::PinHandle(handle, "b", &record), HandleState::Registered);
	std::future<void> unregistered =
		std::async(std::launch::async, [&] { hostplatform::UnregisterBuffer(bytes.data()); });
	hostplatform::UnpinHandle(handle);
	EXPECT_EQ(unregistered.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
	hostplatform::UnpinHandle(handle);
	unregistered.get();
	int notAHandle = 0;
	EXPECT_EQ(hostplatform::PinHandle(&notAHandle, "c", &record), HandleState::Unknown);
}

} // namespace
