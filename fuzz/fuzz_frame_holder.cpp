// qv::TBMHolderClient's operations with hostile answers from the frame
// holder stand-in: refused registrations, queued error statuses, held
// frames that match partly or not at all, that leave frame numbers out,
// and counts around the limit in the caller's arguments and the HDR
// description. After every step the frame holder must have seen no call
// on an unknown or ended registration, and the caller's arrays (exactly
// as long as the caller says) must be untouched unless the call succeeded.
// The operations on the stored registration also run before Register and
// after Destroy, and Destroy runs twice: the stand-in forgets an ended
// registration, so a handle kept past its end is seen. At the end no
// short-lived registration may be left open.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FrameHolder.h"
#include "FuzzInput.h"
#include "LogCapture.h"
#include "frameholderstub/FrameHolderStub.h"
#include "resourcepool/ResourcePool.h"
#include "resourcepool/TBMHolderClient.h"

using rpfuzz::FuzzInput;
namespace fh = frameholderstub;

namespace {

constexpr uint32_t kCameras = 4;
// Above the client's limit, and the most the harness allocates for an
// array the caller passes.
constexpr uint32_t kMaxArray = qv::kTBMHolderMaxBuffers + 64;
constexpr uint32_t kMaxMainCount = 64;
void* const kUnwritten = reinterpret_cast<void*>(uintptr_t{ 0x5eed5eed });
constexpr uint32_t kUnwrittenNumber = 0xabababab;

[[noreturn]] void Fail(const std::string& what)
{
	std::fprintf(stderr, "frame holder: %s\n", what.c_str());
	std::abort();
}

void CheckNoViolation(const char* step)
{
	std::vector<std::string> violations = fh::Violations();
	if (!violations.empty())
		Fail(std::string("frame holder contract broken in ") + step + ": " +
		     violations.front());
}

// Stand-ins for held-buffer references and caller pointers: addresses the
// client passes through and never reads.
uint8_t sTokens[16];

void* Token(FuzzInput& in)
{
	const uint8_t pick = in.U8() % 17;
	return pick == 16 ? nullptr : &sTokens[pick];
}

// 0 to 255, around the limit, anything, or zero.
uint32_t Count(FuzzInput& in)
{
	const uint8_t mode = in.U8();
	switch (mode % 4) {
	case 0:
		return in.U8();
	case 1:
		return qv::kTBMHolderMaxBuffers - 3 + in.U8() % 7;
	case 2:
		return in.U32();
	default:
		return 0;
	}
}

void Hostile(FuzzInput& in)
{
	switch (in.U8() % 5) {
	case 0: {
		const uint32_t camera = in.U8() % kCameras;
		std::vector<fh::HeldFrame> frames(in.U8() % 40);
		for (fh::HeldFrame& frame : frames) {
			frame.tbmInfo = Token(in);
			frame.frameNumber = in.U8() & 0x80 ? in.U32() : in.U8() % 16;
			frame.searchKey = in.U8() % 4;
			frame.reportsFrameNumber = !(in.U8() & 1);
		}
		fh::SetFrames(camera, std::move(frames));
		break;
	}
	case 1:
		fh::RefuseCamera(in.U8() % kCameras);
		break;
	case 2:
		fh::RefuseNextRegistrations(in.U8() % 4);
		break;
	case 3: {
		const auto kind = static_cast<fh::CallKind>(in.U8() % 11);
		fh::QueueStatus(kind, in.U8() & 1 ? in.I32() : in.U8() % 3 - 1);
		break;
	}
	default:
		fh::SetAFStatus(in.I32());
		break;
	}
}

// An array the caller passes for `count` entries: null, or exactly that
// long (one entry when the count is beyond anything the client may
// accept, so that writing more than one is seen).
template <typename T>
struct CallerArray {
	std::vector<T> entries;
	bool null = false;
	T unwritten;

	CallerArray(FuzzInput& in, uint64_t count, T mark) : unwritten(mark)
	{
		null = (in.U8() & 7) == 7;
		if (!null)
			entries.assign(count <= kMaxArray ? count : 1, mark);
	}

	T* Data() { return null ? nullptr : entries.data(); }

	void CheckUnwritten(const char* step) const
	{
		for (const T& entry : entries)
			if (entry != unwritten)
				Fail(std::string(step) + " wrote the caller's array and failed");
	}
};

struct Hdr {
	QvHdrFrameInfo info{};
	bool null = true;

	explicit Hdr(FuzzInput& in)
	{
		null = in.U8() & 1;
		info.frameCount = Count(in);
	}
	QvHdrFrameInfo* Get() { return null ? nullptr : &info; }
};

class Harness
{
public:
	explicit Harness(FuzzInput& in) : mIn(in) { NewClient(); }

	void Step()
	{
		switch (mIn.U8() % 12) {
		case 0:
			Hostile(mIn);
			break;
		case 1:
			Register();
			break;
		case 2:
			Destroy();
			break;
		case 3:
			OnRegistration();
			break;
		case 4:
			FindByKey();
			break;
		case 5:
		case 6:
		case 7:
			Composite();
			break;
		case 8:
			GetTargets();
			break;
		case 9:
			SelectFrames();
			break;
		case 10:
			SelectFramesDual();
			break;
		default:
			Destroy();
			NewClient();
			break;
		}
	}

	void Finish()
	{
		Destroy();
		mClient.reset();
		const size_t handedOver = fh::HandedOverRegistrations();
		if (fh::ActiveRegistrations() != handedOver)
			Fail(std::to_string(fh::ActiveRegistrations()) + " registrations open, " +
			     std::to_string(handedOver) + " of them handed over");
	}

private:
	void NewClient()
	{
		if (mIn.U8() & 1)
			mClient = GetResourcePool()->CreateTBMHolderClient();
		else
			mClient = std::make_shared<qv::TBMHolderClient>();
		if (!mClient)
			Fail("no frame holder client from the pool");
	}

	// The stored registration: one at a time, as a caller holds it.
	void Register()
	{
		if (mRegistered)
			return;
		const int status = mClient->Register(static_cast<int>(mIn.U8() % kCameras));
		if (status != 0 && status != 3)
			Fail("Register returned " + std::to_string(status));
		mRegistered = status == 0;
	}

	// Also when nothing is registered: there is nothing to end then.
	void Destroy()
	{
		if (mClient->Destroy(mIn.I32()) != 0)
			Fail("Destroy did not return 0");
		mRegistered = false;
	}

	// Registered or not: without a registration the client passes null.
	void OnRegistration()
	{
		const uint8_t what = mIn.U8();
		switch (what % 8) {
		case 0:
			mClient->SelectBuffer(static_cast<ZslBufferSelectInfo*>(Token(mIn)));
			break;
		case 1:
			mClient->GetSelectZoZoviruFrame(Token(mIn), mIn.I32());
			break;
		case 2:
			mClient->ReleaseSelectedBuffer(mIn.I32());
			mClient->ReleaseSelectedZslFrame();
			break;
		case 3: {
			void* handle = kUnwritten;
			const bool null = mIn.U8() & 1;
			const int status = mClient->GetTarget(mIn.I32(), null ? nullptr : &handle);
			if (status != 0 && handle != kUnwritten)
				Fail("GetTarget wrote the caller's handle and failed");
			break;
		}
		case 4:
			mClient->ReleaseTarget(Token(mIn));
			break;
		case 5: {
			void* info = kUnwritten;
			unsigned int number = kUnwrittenNumber;
			const uint8_t nulls = mIn.U8();
			const int status =
				mClient->FindAndGetTarget(Token(mIn), nulls & 1 ? nullptr : &info,
							  nulls & 2 ? nullptr : &number, mIn.U32());
			if (status != 0 && (info != kUnwritten || number != kUnwrittenNumber))
				Fail("FindAndGetTarget wrote the caller's values and failed");
			break;
		}
		default:
			mClient->GetAFStatus();
			break;
		}
	}

	void FindByKey()
	{
		const uint32_t camera = mIn.U8() % kCameras;
		const uint64_t key = mIn.U8() % 5;
		const uint32_t count = Count(mIn);
		CallerArray<void*> infos(mIn, count, kUnwritten);
		CallerArray<unsigned int> numbers(mIn, count, kUnwrittenNumber);
		Hdr hdr(mIn);
		const int status = mClient->FindAndGetTarget(camera, key, count, infos.Data(),
							     numbers.Data(), mIn.U32(), hdr.Get());
		if (count > qv::kTBMHolderMaxBuffers && status != qv::kTBMHolderBadValue)
			Fail("FindAndGetTarget took " + std::to_string(count) + " buffers");
		if (status != 0) {
			infos.CheckUnwritten("FindAndGetTarget");
			numbers.CheckUnwritten("FindAndGetTarget");
		}
	}

	void Composite()
	{
		const uint8_t which = mIn.U8();
		const uint32_t camera = mIn.U8() % kCameras;
		const uint32_t select = mIn.U32();
		const uint32_t count = Count(mIn);
		const uint64_t key = mIn.U8() % 5;
		void* frameOut = Token(mIn);
		const uint32_t query = mIn.U32();
		Hdr hdr(mIn);
		switch (which % 3) {
		case 0:
			mClient->GetZoZoviruFrame(camera, select, count, key, frameOut, query);
			break;
		case 1:
			mClient->GetZoZoviruFrameHDR(camera, select, count, key, frameOut, query,
						     hdr.Get());
			break;
		default: {
			const uint32_t auxCamera = mIn.U8() % kCameras;
			const uint32_t auxCount = Count(mIn);
			mClient->GetZoZoviruFrameDual(camera, select, count, key, frameOut,
						      auxCamera, auxCount, query, hdr.Get());
			break;
		}
		}
	}

	void GetTargets()
	{
		const int frameNumber = mIn.U8() & 0x80 ? mIn.I32() : mIn.U8() % 16;
		const uint32_t camera = mIn.U8() % kCameras;
		const uint32_t count = Count(mIn);
		CallerArray<void*> handles(mIn, count, kUnwritten);
		const int status =
			mClient->GetTarget(frameNumber, handles.Data(), camera, count, mIn.U32());
		if (count > qv::kTBMHolderMaxBuffers && status != qv::kTBMHolderBadValue)
			Fail("GetTarget took " + std::to_string(count) + " buffers");
		if (status != 0)
			handles.CheckUnwritten("GetTarget");
	}

	// The building blocks take the caller's arrays as they are: the
	// caller vouches for their length, so the count stays within what the
	// harness allocates (or goes negative). Each main buffer costs a
	// registration, so main counts stay small; the composites reach the
	// limit.
	int SignedCount(uint32_t bound)
	{
		const uint32_t count = Count(mIn) % bound;
		return mIn.U8() & 1 ? -static_cast<int>(count) : static_cast<int>(count);
	}

	void SelectFrames()
	{
		const uint32_t camera = mIn.U8() % kCameras;
		const uint32_t select = mIn.U32();
		const int count = SignedCount(kMaxMainCount);
		const size_t entries = count > 0 ? static_cast<size_t>(count) : 0;
		CallerArray<void*> infos(mIn, entries, kUnwritten);
		CallerArray<unsigned int> numbers(mIn, entries, kUnwrittenNumber);
		mClient->GetSelectZoZoviruFrame(camera, select, infos.Data(), numbers.Data(), count,
						Token(mIn));
	}

	void SelectFramesDual()
	{
		const uint32_t camera = mIn.U8() % kCameras;
		const uint32_t select = mIn.U32();
		const int count = SignedCount(kMaxMainCount);
		const int auxCount = SignedCount(kMaxArray);
		const uint32_t auxCamera = mIn.U8() % kCameras;
		CallerArray<void*> infos(mIn, count > 0 ? count : 0, kUnwritten);
		CallerArray<unsigned int> numbers(mIn, count > 0 ? count : 0, kUnwrittenNumber);
		CallerArray<void*> auxInfos(mIn, auxCount > 0 ? auxCount : 0, kUnwritten);
		mClient->GetSelectZoZoviruFrameDual(camera, select, infos.Data(), numbers.Data(),
						    count, Token(mIn), auxCamera, auxInfos.Data(),
						    auxCount);
	}

	FuzzInput& mIn;
	std::shared_ptr<qv::TBMHolderClient> mClient;
	bool mRegistered = false;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	rptest::SilenceLog();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	fh::Reset();
	// Nothing here reads the call records, and copying thousands of them
	// per input was most of the time per input.
	fh::KeepCalls(false);
	FuzzInput in(data, size);
	{
		Harness harness(in);
		while (!in.Empty()) {
			harness.Step();
			CheckNoViolation("a step");
		}
		harness.Finish();
		CheckNoViolation("the end");
	}
	fh::Reset();
	return 0;
}
