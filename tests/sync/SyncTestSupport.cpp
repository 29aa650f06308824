#include "SyncTestSupport.h"

#include <cstddef>

namespace synctest {

// Goes through the whole list without stopping at a match, so when several sessions had this
// address the last one listed wins.
int SessionAt(PostprocHandle handle)
{
	int id = 0;
	for (const enginestub::Session& session : enginestub::Sessions())
		if (session.handle == handle)
			id = session.id;
	return id;
}

size_t CallsOnSession(enginestub::CallKind kind, int sessionId)
{
	size_t n = 0;
	for (const enginestub::Call& call : enginestub::Calls())
		n += call.kind == kind && call.sessionId == sessionId;
	return n;
}

std::vector<std::string> CallWords(size_t from)
{
	std::vector<std::string> words;
	std::vector<enginestub::Call> calls = enginestub::Calls();
	// A `from` at or past the number of calls gives an empty list.
	for (size_t i = from; i < calls.size(); i++) {
		const enginestub::Call& call = calls[i];
		std::string id = "#" + std::to_string(call.sessionId);
		switch (call.kind) {
		case enginestub::CallKind::Create:
			if (call.sessionType == kSessionIpeReprocessQuery) {
				words.push_back("Query");
				break;
			}
			words.push_back("Create(" + std::to_string(call.sessionType) + ")" +
					(call.handle ? id : std::string("#null")));
			break;
		case enginestub::CallKind::Process:
			words.push_back("Process" + id);
			break;
		case enginestub::CallKind::ReleaseResources:
			words.push_back("Release" + id);
			break;
		case enginestub::CallKind::Destroy:
			words.push_back("Destroy" + id);
			break;
		}
	}
	return words;
}

PostprocHandle DirectSession(int32_t sessionType)
{
	PostprocSessionParams params{};
	params.sessionType = sessionType;
	return CameraPostProc_Create(&params);
}

std::vector<uint8_t> ComparableBytes(const enginestub::ProcessCall& call)
{
	return rptest::ComparableRecord(call.recordBytes);
}

std::vector<uint8_t> ComparableBytes(const PostprocProcessParams& expected)
{
	return rptest::ComparableRecord(BytesOf(expected));
}

bool SameEntry(const PostprocBuffer& a, const PostprocBuffer& b)
{
	// Compares raw bytes, padding included, so both entries must have been zeroed before they were
	// filled, as Entry does.
	return std::memcmp(&a, &b, sizeof(a)) == 0;
}

void FillTailBlock(uint8_t (&block)[16])
{
	for (size_t i = 0; i < sizeof(block); i++)
		block[i] = static_cast<uint8_t>(0xa0 + i);
}

void SyncClientTest::SetUp()
{
	enginestub::Reset();
	adaptstub::Reset();
	hostplatform::ClearLookupCalls();
	hostplatform::SetLookupRecording(true); // off by default
	mSrcHandle = hostplatform::RegisterBuffer(mSrc, sizeof(mSrc), 64, 48);
	mDstHandle = hostplatform::RegisterBuffer(mDst, sizeof(mDst), 32, 24);
	// Comes last to drop the lines the setup itself may have logged.
	log.Clear();
}

void SyncClientTest::TearDown()
{
	EXPECT_EQ(enginestub::Violations(), std::vector<std::string>{});
	hostplatform::UnregisterAllBuffers();
}

} // namespace synctest
