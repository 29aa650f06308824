// Host handles against the engine's work: a request after an
// unregistration is refused without touching the freed pixels; an
// unregistration or a new registration while a request is queued waits
// for its work, which reads the buffer intact; the engine's threads carry
// their names.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "NativeHandleLookup.h"
#include "RefTestSupport.h"
#include "hostplatform/HostBuffers.h"
#include "refengine/ReferenceEngine.h"

namespace {

using reftest::EngineSession;
using reftest::Entry;

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 16;
constexpr size_t kPackedBytes = kWidth / 4 * 5 * kHeight;
constexpr size_t kUnpackedBytes = kWidth * 2 * kHeight;

std::string PointerText(const void* pointer)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%p", pointer);
	return text;
}

// A plain heap buffer that the test frees itself, as a caller would.
struct HeapBuffer {
	std::unique_ptr<std::vector<uint8_t>> bytes;
	void* handle = nullptr;

	HeapBuffer(size_t size, uint8_t fill) : bytes(new std::vector<uint8_t>(size, fill))
	{
		handle = hostplatform::RegisterBuffer(bytes->data(), size);
	}
	~HeapBuffer()
	{
		if (bytes)
			hostplatform::UnregisterBuffer(bytes->data());
	}
	uint8_t* data() const { return bytes->data(); }
	void Free() { bytes.reset(); }
};

// RAW10 samples whose packed bytes are all `byte`: each unpacked sample is
// byte << 2 | the two low bits, also from `byte`.
uint16_t UnpackedOfFill(uint8_t byte, int x)
{
	return static_cast<uint16_t>((byte << 2) | ((byte >> (2 * (x % 4))) & 3));
}

PostprocProcessParams UnpackRequest(int32_t frameNum, void* src, void* dst, RawUnpackPrivate* block)
{
	PostprocProcessParams params;
	PostprocBuffer in{};
	in.format = kFormatRaw32;
	in.width = kWidth;
	in.height = kHeight;
	in.phHandle = src;
	PostprocBuffer out = in;
	out.format = kFormatUnpacked22;
	out.phHandle = dst;
	params.inputBuffers.push_back(in);
	params.outputBuffers.push_back(out);
	params.frameNum = frameNum;
	params.privateData = block;
	return params;
}

// Holds `threads` engine threads (of its two) inside completions until
// Release: with both held, a request submitted meanwhile stays queued.
class BusyEngine
{
public:
	// One session per engine thread: a session's requests run one at a
	// time, in order.
	explicit BusyEngine(int threads = 2)
		: mSessions{ EngineSession(kSessionRawUnpackWithCompletion),
			     EngineSession(kSessionRawUnpackWithCompletion) }
	{
		for (int i = 0; i < threads; i++) {
			mBuffers.push_back(std::make_unique<HeapBuffer>(kPackedBytes, 0));
			mBuffers.push_back(std::make_unique<HeapBuffer>(kUnpackedBytes, 0));
			mParams.push_back(std::make_unique<PostprocProcessParams>(
				UnpackRequest(100 + i, mBuffers[2 * i]->handle,
					      mBuffers[2 * i + 1]->handle, &mBlock)));
			mParams.back()->cb = [this](int) {
				std::unique_lock<std::mutex> lock(mMutex);
				mHeld++;
				mChanged.notify_all();
				mChanged.wait(lock, [this] { return mReleased; });
			};
			EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(mSessions[i].handle(),
									      mParams.back().get())),
				  0u);
		}
		std::unique_lock<std::mutex> lock(mMutex);
		EXPECT_TRUE(mChanged.wait_for(lock, std::chrono::seconds(60),
					      [this, threads] { return mHeld == threads; }));
	}
	~BusyEngine() { Release(); }

	void Release()
	{
		std::lock_guard<std::mutex> lock(mMutex);
		mReleased = true;
		mChanged.notify_all();
	}

private:
	EngineSession mSessions[2];
	RawUnpackPrivate mBlock{};
	std::vector<std::unique_ptr<HeapBuffer>> mBuffers;
	std::vector<std::unique_ptr<PostprocProcessParams>> mParams;
	std::mutex mMutex;
	std::condition_variable mChanged;
	int mHeld = 0;
	bool mReleased = false;
};

struct Completion {
	std::mutex mutex;
	std::condition_variable changed;
	int count = 0;

	std::function<void(int)> Callable()
	{
		return [this](int) {
			std::lock_guard<std::mutex> lock(mutex);
			count++;
			changed.notify_all();
		};
	}
	bool WaitFor(int n)
	{
		std::unique_lock<std::mutex> lock(mutex);
		return changed.wait_for(lock, std::chrono::seconds(60), [&] { return count >= n; });
	}
};

// The caller unregisters and frees its buffer, then sends a request that
// still names its handle: refused, the freed bytes never read.
TEST(HandleLifetimeTest, ASynchronousRequestAfterUnregisteringIsRefused)
{
	HeapBuffer src(kPackedBytes, 0x11);
	HeapBuffer dst(kUnpackedBytes, 0x22);
	void* stale = src.handle;
	hostplatform::UnregisterBuffer(src.data());
	src.Free();

	EngineSession session(kSessionRawUnpack);
	RawUnpackPrivate block{};
	PostprocProcessParams params = UnpackRequest(5, stale, dst.handle, &block);
	rptest::LogCapture log;
	EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(session.handle(), &params)),
		  refengine::kStatusBadBuffer);
	EXPECT_EQ(
		log.Messages("refengine"),
		std::vector<std::string>{ "RAW unpack frame 5: input 0 handle " + PointerText(stale) +
					  " was unregistered (or its address registered again)" });
	for (size_t i = 0; i < kUnpackedBytes; i++)
		ASSERT_EQ(dst.data()[i], 0x22);
}

// A stale handle whose slot the registry has given to another buffer since
// is refused as retired: the other buffer is never written.
TEST(HandleLifetimeTest, AStaleHandleOfAReusedSlotIsRefusedAndTheNewBufferUntouched)
{
	HeapBuffer src(kPackedBytes, 0x11);
	std::vector<uint8_t> old(kUnpackedBytes, 0x22);
	void* stale = hostplatform::RegisterBuffer(old.data(), old.size());
	hostplatform::UnregisterBuffer(old.data());
	HeapBuffer other(kUnpackedBytes, 0x33);
	// The same slot (a handle's upper half names it), a later generation.
	ASSERT_EQ(reinterpret_cast<uintptr_t>(stale) >> 32,
		  reinterpret_cast<uintptr_t>(other.handle) >> 32);

	EngineSession session(kSessionRawUnpack);
	RawUnpackPrivate block{};
	PostprocProcessParams params = UnpackRequest(6, src.handle, stale, &block);
	rptest::LogCapture log;
	EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(session.handle(), &params)),
		  refengine::kStatusBadBuffer);
	EXPECT_EQ(
		log.Messages("refengine"),
		std::vector<std::string>{ "RAW unpack frame 6: output 0 handle " + PointerText(stale) +
					  " was unregistered (or its address registered again)" });
	for (size_t i = 0; i < kUnpackedBytes; i++)
		ASSERT_EQ(other.data()[i], 0x33);
}

// An unregistration of a buffer that queued work reads returns once that
// work is done; a request after it is refused and still completes once.
TEST(HandleLifetimeTest, UnregisteringWaitsForQueuedWorkAndLaterWorkIsRefused)
{
	rptest::LogCapture log;
	auto busy = std::make_unique<BusyEngine>();
	HeapBuffer src(kPackedBytes, 0x9c);
	HeapBuffer dst(kUnpackedBytes, 0);
	EngineSession session(kSessionRawUnpackWithCompletion);
	RawUnpackPrivate block{};
	Completion queued;
	PostprocProcessParams params = UnpackRequest(7, src.handle, dst.handle, &block);
	params.cb = queued.Callable();
	ASSERT_EQ(PostprocResultStatus(CameraPostProc_Process(session.handle(), &params)), 0u);

	std::atomic<bool> unregistered{ false };
	std::thread caller([&] {
		hostplatform::UnregisterBuffer(src.data());
		unregistered = true;
	});
	const std::string waitLine =
		"UnregisterBuffer: buffer " + PointerText(src.data()) +
		" is read by RAW unpack with completion frame 7; waiting until that "
		"work is done";
	for (int i = 0; i < 600 && log.Count(waitLine) == 0 && !unregistered; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_FALSE(unregistered) << "returned while queued work reads the buffer";

	// Submitted after the unregistration: refused, completed once.
	Completion later;
	PostprocProcessParams next = UnpackRequest(8, src.handle, dst.handle, &block);
	next.cb = later.Callable();
	EXPECT_EQ(PostprocResultStatus(CameraPostProc_Process(session.handle(), &next)),
		  refengine::kStatusBadBuffer);

	if (unregistered)
		src.Free(); // what a caller does next: the queued work then reads freed memory
	busy->Release();
	caller.join();
	src.Free();
	ASSERT_TRUE(queued.WaitFor(1));
	ASSERT_TRUE(later.WaitFor(1));
	for (int x = 0; x < kWidth * kHeight; x++)
		ASSERT_EQ(reftest::Sample16(dst.data(), x), UnpackedOfFill(0x9c, x % kWidth)) << x;
	EXPECT_EQ(log.Messages("hostbuffers"), std::vector<std::string>{ waitLine });
	EXPECT_EQ(log.Messages("refengine"),
		  std::vector<std::string>{
			  "RAW unpack with completion frame 8: input 0 handle " +
			  PointerText(src.handle) +
			  " was unregistered (or its address registered again); its "
			  "completion still runs once" });
	busy.reset();
	EXPECT_EQ(queued.count, 1);
	EXPECT_EQ(later.count, 1);
}

// A new registration of the address while queued work reads it: a new
// handle, made at once, the old one unchanged and retired; the call returns
// when the work is done.
TEST(HandleLifetimeTest, RegisteringAgainMakesANewHandleAndWaitsForQueuedWork)
{
	auto busy = std::make_unique<BusyEngine>();
	HeapBuffer src(kPackedBytes, 0x37);
	HeapBuffer dst(kUnpackedBytes, 0);
	void* old = src.handle;
	EngineSession session(kSessionRawUnpackWithCompletion);
	RawUnpackPrivate block{};
	Completion queued;
	PostprocProcessParams params = UnpackRequest(9, src.handle, dst.handle, &block);
	params.cb = queued.Callable();
	ASSERT_EQ(PostprocResultStatus(CameraPostProc_Process(session.handle(), &params)), 0u);

	std::promise<void*> registered;
	std::future<void*> fresh = registered.get_future();
	std::thread caller([&] {
		registered.set_value(hostplatform::RegisterBuffer(
			src.data(), kPackedBytes,
			hostplatform::BufferDescription{ hostplatform::BufferLayout::Raw10, kWidth,
							 kHeight, 0 }));
	});
	EXPECT_EQ(fresh.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
	// The lookup already gives the new handle; the old one reads as retired.
	void* looked = ZoZoviru::CameraBufferGrallocMgr::GetNativeHandle(src.data(), "test");
	EXPECT_NE(looked, old);
	EXPECT_EQ(hostplatform::StateOf(old), hostplatform::HandleState::Retired);
	hostplatform::HostNativeHandle record{};
	EXPECT_FALSE(hostplatform::ResolveHandle(old, &record));

	busy->Release();
	caller.join();
	void* now = fresh.get();
	EXPECT_EQ(now, looked);
	ASSERT_TRUE(hostplatform::ResolveHandle(now, &record));
	EXPECT_EQ(record.description.layout, hostplatform::BufferLayout::Raw10);
	ASSERT_TRUE(queued.WaitFor(1));
	for (int x = 0; x < kWidth * kHeight; x++)
		ASSERT_EQ(reftest::Sample16(dst.data(), x), UnpackedOfFill(0x37, x % kWidth)) << x;
}

// A completion may unregister the buffers of its own request: their pins
// ended with the work.
TEST(HandleLifetimeTest, ACompletionMayUnregisterItsOwnBuffers)
{
	HeapBuffer src(kPackedBytes, 0x40);
	HeapBuffer dst(kUnpackedBytes, 0);
	EngineSession session(kSessionRawUnpackWithCompletion);
	RawUnpackPrivate block{};
	Completion done;
	PostprocProcessParams params = UnpackRequest(11, src.handle, dst.handle, &block);
	uint8_t* srcData = src.data();
	uint8_t* dstData = dst.data();
	std::function<void(int)> signal = done.Callable();
	params.cb = [srcData, dstData, signal](int frame) {
		hostplatform::UnregisterBuffer(srcData);
		hostplatform::UnregisterBuffer(dstData);
		signal(frame);
	};
	rptest::LogCapture log;
	ASSERT_EQ(PostprocResultStatus(CameraPostProc_Process(session.handle(), &params)), 0u);
	ASSERT_TRUE(done.WaitFor(1));
	EXPECT_EQ(hostplatform::StateOf(src.handle), hostplatform::HandleState::Retired);
	EXPECT_EQ(log.Messages("hostbuffers"), std::vector<std::string>{});
}

// Requests run while another thread registers their source again and
// again: each is done from an intact handle or refused as retired, never
// read from a record being rewritten (ThreadSanitizer watches).
TEST(HandleLifetimeTest, RegisteringAgainWhileRequestsRunIsNoRace)
{
	HeapBuffer src(kPackedBytes, 0x5d);
	HeapBuffer dst(kUnpackedBytes, 0);
	std::atomic<bool> done{ false };
	std::thread registrar([&] {
		// Each registration retires the last and takes its slot again:
		// a request may carry a stale handle of a slot that holds a newer
		// one by then (refused, never read as the newer buffer).
		for (int i = 0; i < 5000 && !done; i++)
			hostplatform::RegisterBuffer(src.data(), kPackedBytes);
	});
	EngineSession session(kSessionRawUnpack);
	RawUnpackPrivate block{};
	int ran = 0;
	for (int i = 0; i < 200; i++) {
		void* handle =
			ZoZoviru::CameraBufferGrallocMgr::GetNativeHandle(src.data(), "test");
		PostprocProcessParams params = UnpackRequest(i, handle, dst.handle, &block);
		uint32_t status =
			PostprocResultStatus(CameraPostProc_Process(session.handle(), &params));
		ASSERT_TRUE(status == 0 || status == refengine::kStatusBadBuffer) << status;
		ran += status == 0;
	}
	done = true;
	registrar.join();
	if (ran > 0) {
		EXPECT_EQ(reftest::Sample16(dst.data(), 5), UnpackedOfFill(0x5d, 5));
	}
}

// Waits until the log holds `count` lines of the host buffers (or a while
// has passed).
void AwaitWaitingLines(const rptest::LogCapture& log, size_t count)
{
	for (int i = 0; i < 600 && log.Messages("hostbuffers").size() < count; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

struct RetireCase {
	const char* name;
	std::function<void(void* addr, size_t size)> retire;
};

void PrintTo(const RetireCase& c, std::ostream* out)
{
	*out << c.name;
}

const RetireCase kRetireCases[] = {
	{ "unregister", [](void* addr, size_t) { hostplatform::UnregisterBuffer(addr); } },
	{ "unregister_all", [](void*, size_t) { hostplatform::UnregisterAllBuffers(); } },
	{ "register_again", [](void* addr, size_t size) { hostplatform::RegisterBuffer(addr, size); } },
};

class SecondRetirementTest : public ::testing::TestWithParam<RetireCase>
{
};

// Another thread retires the output buffer of a queued request first and
// waits; an UnregisterBuffer of it meanwhile waits too, so the caller's
// free after it never lets the engine write into freed memory (it returned
// at once, and AddressSanitizer saw the engine write into the freed heap).
TEST_P(SecondRetirementTest, UnregisteringWhileAnotherThreadRetiresWaitsForTheQueuedWork)
{
	rptest::LogCapture log;
	auto busy = std::make_unique<BusyEngine>();
	HeapBuffer src(kPackedBytes, 0x6a);
	HeapBuffer dst(kUnpackedBytes, 0);
	EngineSession session(kSessionRawUnpackWithCompletion);
	RawUnpackPrivate block{};
	Completion queued;
	PostprocProcessParams params = UnpackRequest(13, src.handle, dst.handle, &block);
	params.cb = queued.Callable();
	ASSERT_EQ(PostprocResultStatus(CameraPostProc_Process(session.handle(), &params)), 0u);

	std::thread first([&] { GetParam().retire(dst.data(), kUnpackedBytes); });
	AwaitWaitingLines(log, 1);
	std::atomic<bool> returned{ false };
	std::thread second([&] {
		hostplatform::UnregisterBuffer(dst.data());
		returned = true;
	});
	AwaitWaitingLines(log, 2);
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_FALSE(returned) << "returned while queued work writes the buffer";
	if (returned)
		dst.Free(); // what a caller does next

	busy->Release();
	first.join();
	second.join();
	ASSERT_TRUE(queued.WaitFor(1));
	if (returned)
		return; // the bytes are gone
	for (int x = 0; x < kWidth * kHeight; x++)
		ASSERT_EQ(reftest::Sample16(dst.data(), x), UnpackedOfFill(0x6a, x % kWidth)) << x;
	const std::vector<std::string> lines = log.Messages("hostbuffers");
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[1],
		  "UnregisterBuffer: buffer " + PointerText(dst.data()) +
			  " is read by RAW unpack with completion frame 13; waiting until "
			  "that work is done");
}

INSTANTIATE_TEST_SUITE_P(FirstCalls, SecondRetirementTest, ::testing::ValuesIn(kRetireCases),
			 [](const ::testing::TestParamInfo<RetireCase>& info) {
				 return std::string(info.param.name);
			 });

// A completion unregisters the buffer of a request still queued in its
// own session while the caller ends that session: the session's end drops
// the queued request, whose pin goes with it, and both calls return (the
// end waited for the completion, the completion for the pin: for ever).
TEST(HandleLifetimeTest, EndingASessionWhoseCompletionUnregistersQueuedWorksBufferReturns)
{
	auto busy = std::make_unique<BusyEngine>(1); // one thread left to run the session
	HeapBuffer firstSrc(kPackedBytes, 0x21);
	HeapBuffer firstDst(kUnpackedBytes, 0);
	HeapBuffer laterSrc(kPackedBytes, 0x22);
	HeapBuffer laterDst(kUnpackedBytes, 0);
	auto session = std::make_unique<EngineSession>(kSessionRawUnpackWithCompletion);
	RawUnpackPrivate block{};

	std::promise<void> inCompletion;
	std::promise<void> ending;
	std::shared_future<void> endingStarted = ending.get_future().share();
	std::atomic<bool> unregistered{ false };
	uint8_t* laterData = laterDst.data();
	PostprocProcessParams first = UnpackRequest(20, firstSrc.handle, firstDst.handle, &block);
	first.cb = [&inCompletion, endingStarted, &unregistered, laterData](int) {
		inCompletion.set_value();
		endingStarted.wait();
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		hostplatform::UnregisterBuffer(laterData);
		unregistered = true;
	};
	ASSERT_EQ(PostprocResultStatus(CameraPostProc_Process(session->handle(), &first)), 0u);
	inCompletion.get_future().wait();
	// Both engine threads are taken: this one stays queued.
	PostprocProcessParams next = UnpackRequest(21, laterSrc.handle, laterDst.handle, &block);
	next.cb = [](int) {};
	ASSERT_EQ(PostprocResultStatus(CameraPostProc_Process(session->handle(), &next)), 0u);

	std::future<void> ended = std::async(std::launch::async, [&] { session->End(); });
	ending.set_value();
	if (ended.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
		std::fprintf(stderr, "the session's end and the completion wait for each other\n");
		std::abort(); // the engine's threads are stuck: nothing left to clean up
	}
	EXPECT_TRUE(unregistered);
}

TEST(EngineThreadTest, CompletionsRunOnNamedEngineThreads)
{
	HeapBuffer src(kPackedBytes, 0x40);
	HeapBuffer dst(kUnpackedBytes, 0);
	EngineSession session(kSessionRawUnpackWithCompletion);
	RawUnpackPrivate block{};
	std::promise<std::string> name;
	PostprocProcessParams params = UnpackRequest(12, src.handle, dst.handle, &block);
	params.cb = [&name](int) {
		char text[16] = {};
		pthread_getname_np(pthread_self(), text, sizeof(text));
		name.set_value(text);
	};
	ASSERT_EQ(PostprocResultStatus(CameraPostProc_Process(session.handle(), &params)), 0u);
	std::string seen = name.get_future().get();
	EXPECT_TRUE(seen == "rp-engine-0" || seen == "rp-engine-1") << seen;
}

} // namespace
