// The JPEG encoder client as a caller sees it: a client from the pool,
// the engine stand-in behind it, and the exact lines, calls and records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "PostprocRecords.h"
#include "enginestub/EngineStub.h"
#include "resourcepool/JpegClient.h"
#include "resourcepool/ResourcePool.h"

using enginestub::CallKind;
using rptest::LogCapture;
using rptest::LogLine;

namespace {

constexpr const char* kTag = "JpegEncoderClient4RVT";
// Preloaded into the caller's output value so that a call that leaves it alone can be told from
// one that writes 0. Its high half is non-zero, so no zero-extended 32-bit result can equal it.
constexpr uint64_t kUnwritten = 0xFEEDFACECAFEBEEFull;

LogLine Info(const std::string& m)
{
	return { ANDROID_LOG_INFO, kTag, m };
}
LogLine Error(const std::string& m)
{
	return { ANDROID_LOG_ERROR, kTag, m };
}
LogLine Debug(const std::string& m)
{
	return { ANDROID_LOG_DEBUG, kTag, m };
}

// The three pointers are made-up addresses: tests compare them as values, and nothing may
// dereference them. Source, JPEG and destination sizes all differ, so that a mix-up between them
// shows in the record comparisons.
JpegEncodeInfo SampleInfo()
{
	JpegEncodeInfo info;
	std::memset(&info, 0xCD, sizeof(info)); // unread fields hold garbage
	info.srcWidth = 4000;
	info.srcHeight = 3000;
	info.srcFormat = 17;
	info.pCameraMetadata = reinterpret_cast<void*>(0x1000);
	info.srcHandle = reinterpret_cast<void*>(0x2000);
	info.dstHandle = reinterpret_cast<void*>(0x3000);
	info.jpegWidth = 3968;
	info.jpegHeight = 2976;
	info.frameNum = 42;
	info.dstWidth = 8000;
	info.dstHeight = 1;
	// Wider than a byte on purpose: the engine record is expected to carry just the low byte,
	// 0x78.
	info.sourceTag = 0x12345678;
	info.privateByte = 0x5A;
	return info;
}

// Reduces the recorded calls to their kinds, in call order, so that a whole session's life is
// checked with one vector comparison.
std::vector<CallKind> Kinds()
{
	std::vector<CallKind> kinds;
	for (const enginestub::Call& call : enginestub::Calls())
		kinds.push_back(call.kind);
	return kinds;
}

// What one encode leaves once its session was granted, whether the engine then accepts or fails
// the request.
const std::vector<CallKind> kFullSession = { CallKind::Create, CallKind::Process,
					     CallKind::ReleaseResources, CallKind::Destroy };

class JpegEncodeTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The stub's record is shared by all tests in the process, so it is cleared before
		// anything else. The client is created afterwards, so that an engine call made during
		// creation would show up in the exact call lists below.
		enginestub::Reset();
		client = GetResourcePool()->CreateJpegClient();
		// A fatal failure in SetUp makes gtest skip the test body, so the tests use the client
		// without checking it again.
		ASSERT_NE(client, nullptr);
	}

	void TearDown() override { EXPECT_TRUE(enginestub::Violations().empty()); }

	// Declared before the client, hence destroyed after it: lines logged while the fixture drops
	// its client reference still go to the capture.
	LogCapture log;
	std::shared_ptr<JpegClient> client;
};

TEST_F(JpegEncodeTest, EncodesThroughASessionOfItsOwn)
{
	const JpegEncodeInfo info = SampleInfo();
	// The high half is 0, so the call succeeds. The low half has its top bit set, so widening it
	// as a signed number would give 0xFFFFFFFFDEADBEEF and fail the check on `out`.
	enginestub::SetProcessResult(0x00000000DEADBEEFull);
	uint64_t out = kUnwritten;
	EXPECT_EQ(client->JpegEncode(&info, &out), 0);
	EXPECT_EQ(out, 0xDEADBEEFull);
	EXPECT_EQ(log.Lines(kTag), (std::vector<LogLine>{ Info("enter JpegEncode") }));

	// One create, one process, one release, one destroy, all on the same
	// session, which is gone afterwards.
	EXPECT_EQ(Kinds(), kFullSession);
	const auto calls = enginestub::Calls();
	for (const auto& call : calls)
		EXPECT_EQ(call.handle, calls[0].handle);
	const auto sessions = enginestub::Sessions();
	ASSERT_EQ(sessions.size(), 1u);
	EXPECT_TRUE(sessions[0].released && sessions[0].destroyed);

	// Compared with memcmp, so a field that is not named here has to match as well. The caller's
	// format 17 becomes 265, and the sizes are the source and destination ones; the JPEG size
	// travels in the process record instead.
	PostprocSessionParams expectedSession{};
	expectedSession.pCameraMetadata = info.pCameraMetadata;
	expectedSession.sessionType = 0;
	expectedSession.srcFormat = 265;
	expectedSession.srcWidth = 4000;
	expectedSession.srcHeight = 3000;
	expectedSession.dstFormat = 33;
	expectedSession.dstWidth = 8000;
	expectedSession.dstHeight = 1;
	EXPECT_EQ(std::memcmp(&sessions[0].params, &expectedSession, sizeof(expectedSession)), 0);

	const auto requests = enginestub::ProcessCalls();
	ASSERT_EQ(requests.size(), 1u);
	const auto& request = requests[0];
	ASSERT_EQ(request.inputs.size(), 1u);
	ASSERT_EQ(request.outputs.size(), 1u);
	PostprocBuffer input{ 265, 4000, 3000, {}, info.srcHandle, 0, 0 };
	PostprocBuffer output{ 33, 8000, 1, {}, info.dstHandle, 0, 0 };
	EXPECT_EQ(std::memcmp(&request.inputs[0], &input, sizeof(input)), 0);
	EXPECT_EQ(std::memcmp(&request.outputs[0], &output, sizeof(output)), 0);
	EXPECT_FALSE(request.hasCb);
	EXPECT_FALSE(request.privateDataNull);
	EXPECT_EQ(request.privateBlock, (std::vector<uint8_t>{ 0x5A }));

	// Every other byte of the record is zero.
	PostprocProcessParams expected;
	expected.frameNum = 42;
	expected.jpegParam = 0;
	expected.requestValid = 1;
	expected.sourceTag = 0x78;
	// The address of the private block is the client's own choice and cannot be predicted, so it
	// is copied from the record to keep it out of the comparison. What it points at was checked
	// through privateBlock.
	std::memcpy(&expected.privateData,
		    request.recordBytes.data() + offsetof(PostprocProcessParams, privateData),
		    sizeof(void*));
	expected.pCameraMetadata = info.pCameraMetadata;
	expected.jpegWidth = 3968;
	expected.jpegHeight = 2976;
	std::vector<uint8_t> expectedBytes(sizeof(expected));
	std::memcpy(expectedBytes.data(), &expected, sizeof(expected));
	// The recorded bytes are expected to be zero in two ranges: everything before reserved48, and
	// the callback. The buffers and the absence of a callback were checked separately above.
	std::memset(expectedBytes.data(), 0, offsetof(PostprocProcessParams, reserved48));
	std::memset(expectedBytes.data() + offsetof(PostprocProcessParams, cb), 0, sizeof(expected.cb));
	EXPECT_EQ(request.recordBytes, expectedBytes);
}

// "Y8  " goes to the engine as it is, in the session and in the input
// entry; anything else is 265. The output side is always 33.
TEST_F(JpegEncodeTest, SourceFormatRule)
{
	struct Case {
		int32_t callerFormat;
		int32_t engineFormat;
	};
	// The near misses show that the whole 32-bit value is compared: 0x20203858 differs in one bit,
	// 0x59382020 has the same bytes in reverse order, and 0x20 matches a single byte of it.
	const Case cases[] = { { 0x20203859, 0x20203859 },
			       { 0, 265 },
			       { 17, 265 },
			       { 0x20, 265 },
			       { 265, 265 },
			       { 0x20203858, 265 },
			       { 0x59382020, 265 },
			       { -1, 265 } };
	for (const Case& c : cases) {
		// Clears the previous round's calls, so that exactly one session and one request are
		// expected for each format.
		enginestub::Reset();
		JpegEncodeInfo info = SampleInfo();
		info.srcFormat = c.callerFormat;
		uint64_t out = 0;
		ASSERT_EQ(client->JpegEncode(&info, &out), 0);
		const auto sessions = enginestub::Sessions();
		const auto requests = enginestub::ProcessCalls();
		ASSERT_EQ(sessions.size(), 1u);
		ASSERT_EQ(requests.size(), 1u);
		EXPECT_EQ(sessions[0].params.srcFormat, c.engineFormat) << c.callerFormat;
		EXPECT_EQ(requests[0].inputs[0].format, c.engineFormat) << c.callerFormat;
		EXPECT_EQ(sessions[0].params.dstFormat, 33);
		EXPECT_EQ(requests[0].outputs[0].format, 33);
	}
}

// The low half of the engine's result is the caller's output value, zero
// extended; a non-zero high half is a failure, logged three times (the
// last line names the engine's status), and the session is still ended
// (release first) so that none leaks.
TEST_F(JpegEncodeTest, ResultHalves)
{
	struct Case {
		PostprocResult result;
		int status;
		uint64_t out;
	};
	// Success depends on the high half alone. With 0x00000001DEADBEEF the call returns -1, yet
	// `out` still receives 0xDEADBEEF. With 0x8000000000000000 the status is 0x80000000, which the
	// last log line must print unsigned, as 2147483648.
	const Case cases[] = {
		{ 0x0000000000000000ull, 0, 0 },
		{ 0x00000000DEADBEEFull, 0, 0xDEADBEEFull },
		{ 0x00000000FFFFFFFFull, 0, 0xFFFFFFFFull },
		{ 0x00000001DEADBEEFull, -1, 0xDEADBEEFull },
		{ 0x8000000000000000ull, -1, 0 },
		{ 0xFFFFFFFFFFFFFFFFull, -1, 0xFFFFFFFFull },
	};
	const JpegEncodeInfo info = SampleInfo();
	for (const Case& c : cases) {
		enginestub::Reset();
		log.Clear();
		enginestub::SetProcessResult(c.result);
		uint64_t out = kUnwritten;
		EXPECT_EQ(client->JpegEncode(&info, &out), c.status) << std::hex << c.result;
		EXPECT_EQ(out, c.out) << std::hex << c.result;
		EXPECT_EQ(Kinds(), kFullSession) << std::hex << c.result;
		std::vector<LogLine> lines{ Info("enter JpegEncode") };
		if (c.status != 0) {
			// Log text is compared character for character, spelling included, so these strings
			// have to change together with the client's.
			lines.push_back(Error("Jpeg Encode failed. retrun."));
			lines.push_back(Error("JpegEncode/95: process postproc failed"));
			lines.push_back(
				Error("JpegEncode: the engine failed the request (engine status " +
				      std::to_string(c.result >> 32) + ")"));
		}
		EXPECT_EQ(log.Lines(kTag), lines) << std::hex << c.result;
		EXPECT_TRUE(enginestub::Violations().empty());
	}
}

TEST_F(JpegEncodeTest, RefusedSessionSubmitsNothing)
{
	const JpegEncodeInfo info = SampleInfo();
	// Refuses one create and no more, which lets the second encode below succeed without a reset.
	enginestub::FailNextCreates(1);
	uint64_t out = kUnwritten;
	EXPECT_EQ(client->JpegEncode(&info, &out), -1);
	// Without a session there is no engine result, so the output value stays as the caller left
	// it, unlike after a failed process call.
	EXPECT_EQ(out, kUnwritten);
	// The refused create is itself recorded, but no release or destroy may follow, since there is
	// no session to end.
	EXPECT_EQ(Kinds(), (std::vector<CallKind>{ CallKind::Create }));
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{ Info("enter JpegEncode"),
					 Error("JpegEncode/89: create postproc handle failed") }));

	// The next call opens a session again.
	EXPECT_EQ(client->JpegEncode(&info, &out), 0);
	// Two creates were attempted and one session exists: a refused create adds no entry to the
	// session list.
	EXPECT_EQ(enginestub::Sessions().size(), 1u);
}

// The entry line is logged before the request is checked, so even a null request produces it,
// followed by the error.
TEST_F(JpegEncodeTest, NullRequestNeverReachesTheEngine)
{
	uint64_t out = kUnwritten;
	EXPECT_EQ(client->JpegEncode(nullptr, &out), -1);
	EXPECT_EQ(out, kUnwritten);
	EXPECT_TRUE(enginestub::Calls().empty());
	EXPECT_EQ(log.Lines(kTag),
		  (std::vector<LogLine>{ Info("enter JpegEncode"),
					 Error("JpegEncode: invalid param, info is null") }));
}

TEST_F(JpegEncodeTest, NullOutputValueIsNotWritten)
{
	const JpegEncodeInfo info = SampleInfo();
	enginestub::SetProcessResult(0x1234);
	EXPECT_EQ(client->JpegEncode(&info, nullptr), 0);
	// The high half is 1, so this takes the failure path, which also has a low half to deliver and
	// must cope with a null output pointer. The call before it covers the success path.
	enginestub::SetProcessResult(0x100001234ull);
	EXPECT_EQ(client->JpegEncode(&info, nullptr), -1);
	EXPECT_EQ(Kinds(), (std::vector<CallKind>{ CallKind::Create, CallKind::Process,
						   CallKind::ReleaseResources, CallKind::Destroy,
						   CallKind::Create, CallKind::Process,
						   CallKind::ReleaseResources, CallKind::Destroy }));
}

// Each call has its own session and its own private byte.
TEST_F(JpegEncodeTest, EveryCallOpensAndEndsItsOwnSession)
{
	JpegEncodeInfo info = SampleInfo();
	uint64_t out = 0;
	info.privateByte = 0x11;
	ASSERT_EQ(client->JpegEncode(&info, &out), 0);
	info.privateByte = 0x22;
	ASSERT_EQ(client->JpegEncode(&info, &out), 0);

	const auto sessions = enginestub::Sessions();
	// Two sessions (the second may be at the first one's address: the
	// engine gives a destroyed session's address again).
	ASSERT_EQ(sessions.size(), 2u);
	EXPECT_NE(sessions[0].id, sessions[1].id);
	const auto requests = enginestub::ProcessCalls();
	ASSERT_EQ(requests.size(), 2u);
	// Ties each request to the session opened for it; a client that kept the first session for
	// both calls would fail here.
	EXPECT_EQ(requests[0].sessionId, sessions[0].id);
	EXPECT_EQ(requests[1].sessionId, sessions[1].id);
	// The same `info` was changed to 0x22 between the calls, so the first request must have
	// carried its byte as it stood at that time.
	EXPECT_EQ(requests[0].privateBlock, (std::vector<uint8_t>{ 0x11 }));
	EXPECT_EQ(requests[1].privateBlock, (std::vector<uint8_t>{ 0x22 }));
}

TEST_F(JpegEncodeTest, InitStopAndSetPostprocHandleChangeNothing)
{
	EXPECT_EQ(client->Init(), 1);
	// A made-up handle, followed by null: setting either one must cause no engine call.
	client->SetPostprocHandle(reinterpret_cast<PostprocHandle>(0x1234));
	client->SetPostprocHandle(nullptr);
	client->Stop();
	EXPECT_TRUE(enginestub::Calls().empty());
	EXPECT_EQ(log.Lines(kTag), (std::vector<LogLine>{ Debug("enter Stop") }));

	const JpegEncodeInfo info = SampleInfo();
	uint64_t out = 0;
	// Encoding still works after Stop and with a null handle set last, because the session comes
	// from the call's own create.
	EXPECT_EQ(client->JpegEncode(&info, &out), 0);
	EXPECT_EQ(Kinds(), kFullSession);
}

// One object is serialised by its lock, two objects encode side by side;
// either way every session is ended and none is used after its end.
TEST_F(JpegEncodeTest, ConcurrentEncodes)
{
	enginestub::SetRecording(true);
	std::shared_ptr<JpegClient> other = GetResourcePool()->CreateJpegClient();
	constexpr int kThreads = 4;
	constexpr int kCalls = 25;
	std::vector<std::thread> threads;
	// One slot per thread, so no two threads write the same element and no lock is needed; the
	// main thread reads them after the joins.
	std::vector<int> failures(kThreads, 0);
	for (int t = 0; t < kThreads; ++t) {
		// `t` is captured by value because the loop changes it while earlier threads run. The rest
		// is captured by reference and outlives the threads, which are joined below.
		threads.emplace_back([&, t] {
			// Threads 0 and 2 share one client, 1 and 3 the other, so the run has both contention
			// on one object and encodes on two objects at once.
			JpegClient& target = (t % 2) ? *other : *client;
			JpegEncodeInfo info = SampleInfo();
			info.privateByte = static_cast<uint8_t>(t);
			for (int i = 0; i < kCalls; ++i) {
				uint64_t out = 0;
				if (target.JpegEncode(&info, &out) != 0)
					++failures[t];
			}
		});
	}
	for (auto& thread : threads)
		thread.join();
	EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
	const auto sessions = enginestub::Sessions();
	// 4 threads of 25 calls give 100 sessions: none is shared between calls and none is lost from
	// the record.
	EXPECT_EQ(sessions.size(), size_t{ kThreads * kCalls });
	for (const auto& session : sessions)
		EXPECT_TRUE(session.released && session.destroyed);
}

} // namespace
