// qv::TBMHolderClient: registration, selection and release on the stored
// registration, and the retrieval family that fetches held frames with
// short-lived registrations of its own.
#include "resourcepool/TBMHolderClient.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "FrameHolder.h"
#include "Log.h"
#include "ScratchArray.h"
#include "trace/TraceSpan.h"
#include "ZeroFill.h"

namespace qv {

namespace {

// Log lines of this client, as device logs show them. All are logged with
// the tag "TBMHolderClient"; the retrieval family logs at error level only.
//
//   info  "%s TBMHolderRegister m_handle = %p"                 Register
//   error "%s/%d: failed"                                      Register, 33
//   info  "pHandle %p  handle[0] %p"                           GetTarget(int, void**)
//   error "TBMHolderRegister error, phyCamId %d"               FindAndGetTarget, GetTarget (short-lived)
//   error "enter", "numBuffers %d"                             GetZoZoviruFrame
//   error "%s FindAndGetTarget failed!"                        composites
//   error "%s GetTarget failed!"                               GetZoZoviruFrameDual
//   error "%s GetSelectZoZoviruFrame failed!"                  composites
//   error "%s phyCamId %d, hTBMInfo %p, frameNumber %d"        per frame assembly call
//
// Refusals of arguments this library cannot serve safely:
//   error "%s buffer count %u out of range"
//   error "%s null argument"
//   error "%s out of memory"
constexpr const char* kTag = "TBMHolderClient";
constexpr int kRegisterFailedLine = 33;

// Register's status for a refused registration, the retrieval family's for
// a refused short-lived one, and GetZoZoviruFrame's for a failed find.
constexpr int kRegisterRefused = qv::kTBMHolderRegisterRefused;
constexpr int kShortLivedRegisterRefused = qv::kTBMHolderShortLivedRefused;
constexpr int kFindFailed = qv::kTBMHolderFindFailed;

constexpr uint32_t kNoFrameNumber = 0xFFFFFFFF;

bool CountInRange(const char* function, size_t count)
{
	if (count <= kTBMHolderMaxBuffers)
		return true;
	RP_LOG(rp::kLogError, kTag, "%s buffer count %u out of range", function,
	       static_cast<unsigned int>(std::min<size_t>(count, UINT32_MAX)));
	return false;
}

bool ArgumentsPresent(const char* function, bool present)
{
	if (!present)
		RP_LOG(rp::kLogError, kTag, "%s null argument", function);
	return present;
}

template <typename... Arrays>
bool AllocateAll(const char* function, size_t count, Arrays&... arrays)
{
	if ((arrays.Allocate(count) && ...))
		return true;
	RP_LOG(rp::kLogError, kTag, "%s out of memory", function);
	return false;
}

// A short-lived registration of the retrieval family for one frame holder
// query; logs the refusal.
void* RegisterShortLived(unsigned int phyCamId)
{
	void* handle = TBMHolder_Register(phyCamId);
	if (!handle)
		RP_LOG(rp::kLogError, kTag, "TBMHolderRegister error, phyCamId %d", phyCamId);
	return handle;
}

// Reserves room for every entry of one frame assembly call before any
// registration is made, so that nothing registered can be lost to a failed
// allocation later.
bool ReserveLists(size_t entries, std::vector<void*>& buffers, std::vector<void*>& handles)
{
	try {
		buffers.reserve(entries);
		handles.reserve(entries);
	} catch (const std::bad_alloc&) {
		return false;
	} catch (const std::length_error&) {
		return false;
	}
	return true;
}

// The main camera's frames of a composite retrieval and their numbers.
struct MainFrames {
	ScratchArray<void*> tbmInfos;
	ScratchArray<uint32_t> frameNumbers;
};

// Room for `numBuffers` main frames; the status to return when not 0.
int AllocateMainFrames(const char* function, unsigned int numBuffers, MainFrames& frames)
{
	if (!CountInRange(function, numBuffers))
		return kTBMHolderBadValue;
	if (!AllocateAll(function, numBuffers, frames.tbmInfos, frames.frameNumbers))
		return kTBMHolderNoMemory;
	return 0;
}

// The composites' first step: the main camera's frames by search key,
// through the client's own (overridable) FindAndGetTarget.
int FindMainFrames(TBMHolderClient& client, const char* function, unsigned int phyCamId,
		   unsigned long long searchKey, unsigned int numBuffers, unsigned int queryArg,
		   QvHdrFrameInfo* hdrInfo, MainFrames& frames)
{
	int status = client.FindAndGetTarget(phyCamId, searchKey, numBuffers, frames.tbmInfos.data(),
					     frames.frameNumbers.data(), queryArg, hdrInfo);
	if (status != 0)
		RP_LOG(rp::kLogError, kTag, "%s FindAndGetTarget failed!", function);
	return status;
}

// The single-camera composites' last step: the frames assembled into
// `frameOut`.
int SelectMainFrames(TBMHolderClient& client, const char* function, unsigned int phyCamId,
		     unsigned int selectArg, unsigned int numBuffers, void* frameOut,
		     MainFrames& frames)
{
	int status = client.GetSelectZoZoviruFrame(phyCamId, selectArg, frames.tbmInfos.data(),
						   frames.frameNumbers.data(),
						   static_cast<int>(numBuffers), frameOut);
	if (status != 0)
		RP_LOG(rp::kLogError, kTag, "%s GetSelectZoZoviruFrame failed!", function);
	return status;
}

} // namespace

TBMHolderClient::TBMHolderClient() : m_handle(nullptr)
{
}

TBMHolderClient::~TBMHolderClient()
{
	// The registration is the owner's to end (Destroy); it is only forgotten.
	if (m_handle)
		m_handle = nullptr;
}

int TBMHolderClient::Register(int phyCamId)
{
	m_handle = TBMHolder_Register(static_cast<uint32_t>(phyCamId));
	if (!m_handle) {
		RP_LOG_AT(rp::kLogError, kTag, "Register", kRegisterFailedLine, "failed");
		return kRegisterRefused;
	}
	RP_LOG(rp::kLogInfo, kTag, "%s TBMHolderRegister m_handle = %p", "Register", m_handle);
	return 0;
}

int TBMHolderClient::SelectBuffer(ZslBufferSelectInfo* info)
{
	rp::TraceSpan span("TBMHolderClient::SelectBuffer");
	TBMHolder_SelectBuffer(m_handle, info);
	return 0;
}

int TBMHolderClient::GetSelectZoZoviruFrame(void* frameOut, int arg)
{
	rp::TraceSpan span("TBMHolderClient::GetSelectZoZoviruFrame");
	return TBMHolderGetZoZoviruFrameDo(m_handle, frameOut, arg);
}

int TBMHolderClient::ReleaseSelectedBuffer(int)
{
	return 0;
}

int TBMHolderClient::ReleaseSelectedZslFrame()
{
	TBMHolder_ReleaseSelectedZslFrame(m_handle);
	return 0;
}

int TBMHolderClient::Destroy(int)
{
	// The ended registration is forgotten: a frame holder may free it, so
	// later calls pass null, as before Register, and a second Destroy has
	// nothing to unregister.
	if (!m_handle)
		return 0;
	TBMHolder_Unregister(m_handle);
	m_handle = nullptr;
	return 0;
}

int TBMHolderClient::GetTarget(int frameNumber, void** pHandle)
{
	rp::TraceSpan span("TBMHolderClient::GetTarget");
	if (!ArgumentsPresent("GetTarget", pHandle))
		return kTBMHolderBadValue;

	void* handles[1] = { nullptr };
	GetTargetInfo info;
	ZeroFill(info);
	info.frameNumber = frameNumber;
	info.numBuffers = 1;
	info.handles = handles;
	info.requestFlag = 1;
	info.queryArg = 0;

	int status = TBMHolder_GetTargetBuffers(m_handle, &info);
	if (status != 0)
		return status;
	RP_LOG(rp::kLogInfo, kTag, "pHandle %p  handle[0] %p", static_cast<void*>(pHandle), handles[0]);
	*pHandle = handles[0];
	return status;
}

int TBMHolderClient::ReleaseTarget(void* target)
{
	TBMHolder_ReleaseTargetBuffer(m_handle, target);
	return 0;
}

int TBMHolderClient::FindAndGetTarget(void* target, void** pTbmInfo, unsigned int* pFrameNumber,
				      unsigned int queryArg)
{
	rp::TraceSpan span("TBMHolderClient::FindAndGetTarget");
	if (!ArgumentsPresent("FindAndGetTarget", pTbmInfo && pFrameNumber))
		return kTBMHolderBadValue;

	void* inputs[1] = { target };
	void* tbmInfos[1] = { nullptr };
	uint32_t frameNumbers[1] = { kNoFrameNumber };
	FindTargetInfo info;
	ZeroFill(info);
	info.searchMode = kFindByPointer;
	info.numBuffers = 1;
	info.inputs = inputs;
	info.searchKey = 0;
	info.tbmInfos = tbmInfos;
	info.frameNumbers = frameNumbers;
	info.queryArg = queryArg;
	info.hdrInfo = nullptr;

	int status = TBMHolder_FindAndGetTargetBuffers(m_handle, &info);
	if (status != 0)
		return status;
	*pTbmInfo = tbmInfos[0];
	*pFrameNumber = frameNumbers[0];
	return status;
}

int TBMHolderClient::FindAndGetTarget(unsigned int phyCamId, unsigned long long searchKey,
				      unsigned int numBuffers, void** tbmInfos,
				      unsigned int* frameNumbers, unsigned int queryArg,
				      QvHdrFrameInfo* hdrInfo)
{
	rp::TraceSpan span("TBMHolderClient::FindAndGetTarget");
	static const char* const kFunction = "FindAndGetTarget";
	const uint32_t asked = hdrInfo ? hdrInfo->frameCount : numBuffers;
	// The frame holder fills `asked` entries and the caller takes numBuffers
	// of them: the scratch arrays hold whichever is more.
	const size_t capacity = std::max<size_t>(asked, numBuffers);
	if (!CountInRange(kFunction, capacity))
		return kTBMHolderBadValue;
	if (!ArgumentsPresent(kFunction, numBuffers == 0 || (tbmInfos && frameNumbers)))
		return kTBMHolderBadValue;
	ScratchArray<void*> foundInfos;
	ScratchArray<uint32_t> foundNumbers;
	if (!AllocateAll(kFunction, capacity, foundInfos, foundNumbers))
		return kTBMHolderNoMemory;

	void* handle = RegisterShortLived(phyCamId);
	if (!handle)
		return kShortLivedRegisterRefused;

	FindTargetInfo info;
	ZeroFill(info);
	info.searchMode = kFindByKey;
	info.numBuffers = asked;
	info.inputs = nullptr;
	info.searchKey = searchKey;
	info.tbmInfos = foundInfos.data();
	info.frameNumbers = foundNumbers.data();
	info.queryArg = queryArg;
	info.hdrInfo = hdrInfo;

	int status = TBMHolder_FindAndGetTargetBuffers(handle, &info);
	if (status == 0) {
		std::copy_n(foundInfos.data(), numBuffers, tbmInfos);
		std::copy_n(foundNumbers.data(), numBuffers, frameNumbers);
	}
	TBMHolder_Unregister(handle);
	return status;
}

int TBMHolderClient::GetZoZoviruFrame(unsigned int phyCamId, unsigned int selectArg,
				      unsigned int numBuffers, unsigned long long searchKey,
				      void* frameOut, unsigned int queryArg)
{
	rp::TraceSpan span("TBMHolderClient::GetZoZoviruFrame");
	static const char* const kFunction = "GetZoZoviruFrame";
	RP_LOG(rp::kLogError, kTag, "enter");
	MainFrames frames;
	int status = AllocateMainFrames(kFunction, numBuffers, frames);
	if (status != 0)
		return status;

	if (FindMainFrames(*this, kFunction, phyCamId, searchKey, numBuffers, queryArg, nullptr,
			   frames) != 0)
		return kFindFailed;
	RP_LOG(rp::kLogError, kTag, "numBuffers %d", numBuffers);

	return SelectMainFrames(*this, kFunction, phyCamId, selectArg, numBuffers, frameOut, frames);
}

int TBMHolderClient::GetZoZoviruFrameHDR(unsigned int phyCamId, unsigned int selectArg,
					 unsigned int numBuffers, unsigned long long searchKey,
					 void* frameOut, unsigned int queryArg, QvHdrFrameInfo* hdrInfo)
{
	rp::TraceSpan span("TBMHolderClient::GetZoZoviruFrameHDR");
	static const char* const kFunction = "GetZoZoviruFrameHDR";
	MainFrames frames;
	int status = AllocateMainFrames(kFunction, numBuffers, frames);
	if (status != 0)
		return status;

	status = FindMainFrames(*this, kFunction, phyCamId, searchKey, numBuffers, queryArg,
				hdrInfo, frames);
	if (status != 0)
		return status;

	return SelectMainFrames(*this, kFunction, phyCamId, selectArg, numBuffers, frameOut, frames);
}

int TBMHolderClient::GetZoZoviruFrameDual(unsigned int phyCamId, unsigned int selectArg,
					  unsigned int numBuffers, unsigned long long searchKey,
					  void* frameOut, unsigned int auxPhyCamId,
					  unsigned int auxNumBuffers, unsigned int queryArg,
					  QvHdrFrameInfo* hdrInfo)
{
	rp::TraceSpan span("TBMHolderClient::GetZoZoviruFrameDual");
	static const char* const kFunction = "GetZoZoviruFrameDual";
	// The secondary camera is looked up by the first main buffer's frame
	// number, so without a main buffer asked of the frame holder (the HDR
	// count where given) there is nothing to look up by.
	const unsigned int asked = hdrInfo ? hdrInfo->frameCount : numBuffers;
	if (numBuffers == 0 || asked == 0) {
		RP_LOG(rp::kLogError, kTag, "%s buffer count %u out of range", kFunction, 0u);
		return kTBMHolderBadValue;
	}
	if (!CountInRange(kFunction, numBuffers) || !CountInRange(kFunction, auxNumBuffers))
		return kTBMHolderBadValue;
	MainFrames frames;
	ScratchArray<void*> auxTbmInfos;
	if (!AllocateAll(kFunction, numBuffers, frames.tbmInfos, frames.frameNumbers) ||
	    !AllocateAll(kFunction, auxNumBuffers, auxTbmInfos))
		return kTBMHolderNoMemory;

	int status = FindMainFrames(*this, kFunction, phyCamId, searchKey, numBuffers, queryArg,
				    hdrInfo, frames);
	if (status != 0)
		return status;

	status = GetTarget(static_cast<int>(frames.frameNumbers[0]), auxTbmInfos.data(),
			   auxPhyCamId, auxNumBuffers, queryArg);
	if (status != 0) {
		RP_LOG(rp::kLogError, kTag, "%s GetTarget failed!", kFunction);
		return status;
	}

	status = GetSelectZoZoviruFrameDual(phyCamId, selectArg, frames.tbmInfos.data(),
					    frames.frameNumbers.data(),
					    static_cast<int>(numBuffers), frameOut, auxPhyCamId,
					    auxTbmInfos.data(), static_cast<int>(auxNumBuffers));
	if (status != 0) {
		RP_LOG(rp::kLogError, kTag, "%s GetSelectZoZoviruFrame failed!", kFunction);
		return status;
	}
	return 0;
}

int TBMHolderClient::GetTarget(int frameNumber, void** handles, unsigned int phyCamId,
			       unsigned int numBuffers, unsigned int queryArg)
{
	rp::TraceSpan span("TBMHolderClient::GetTarget");
	static const char* const kFunction = "GetTarget";
	if (!CountInRange(kFunction, numBuffers))
		return kTBMHolderBadValue;
	if (!ArgumentsPresent(kFunction, numBuffers == 0 || handles))
		return kTBMHolderBadValue;
	ScratchArray<void*> found;
	if (!AllocateAll(kFunction, numBuffers, found))
		return kTBMHolderNoMemory;

	void* handle = RegisterShortLived(phyCamId);
	if (!handle)
		return kShortLivedRegisterRefused;

	GetTargetInfo info;
	ZeroFill(info);
	info.frameNumber = frameNumber;
	info.numBuffers = numBuffers;
	info.handles = found.data();
	info.requestFlag = 1;
	info.queryArg = queryArg;

	int status = TBMHolder_GetTargetBuffers(handle, &info);
	if (status == 0)
		std::copy_n(found.data(), numBuffers, handles);
	TBMHolder_Unregister(handle);
	return status;
}

int TBMHolderClient::GetSelectZoZoviruFrame(unsigned int phyCamId, unsigned int selectArg,
					    void** tbmInfos, unsigned int* frameNumbers,
					    int numBuffers, void* frameOut)
{
	rp::TraceSpan span("TBMHolderClient::GetSelectZoZoviruFrame");
	static const char* const kFunction = "GetSelectZoZoviruFrame";
	if (numBuffers < 1)
		return 0;
	if (!ArgumentsPresent(kFunction, tbmInfos && frameNumbers))
		return kTBMHolderBadValue;

	int result = 0;
	for (int i = 0; i < numBuffers; i++) {
		CameraFrameInfo frameInfo;
		ZeroFill(frameInfo);
		frameInfo.tbmInfos = &tbmInfos[i];
		frameInfo.selectArg = selectArg;
		frameInfo.frameNumber = frameNumbers[i];
		frameInfo.phyCamId = phyCamId;
		frameInfo.auxPhyCamId = 0;
		RP_LOG(rp::kLogError, kTag, "%s phyCamId %d, hTBMInfo %p, frameNumber %d",
		       kFunction, phyCamId, tbmInfos[i], frameNumbers[i]);
		// One failed frame does not keep the others from being assembled.
		result |= TBMHolderGetZoZoviruFrameEx1(&frameInfo, frameOut);
	}
	return result;
}

int TBMHolderClient::GetSelectZoZoviruFrameDual(unsigned int phyCamId, unsigned int selectArg,
						void** tbmInfos, unsigned int* frameNumbers,
						int numBuffers, void* frameOut,
						unsigned int auxPhyCamId, void** auxTbmInfos,
						int auxNumBuffers)
{
	rp::TraceSpan span("TBMHolderClient::GetSelectZoZoviruFrameDual");
	static const char* const kFunction = "GetSelectZoZoviruFrameDual";
	if (numBuffers < 1)
		return 0;
	if (auxNumBuffers > 0 && !CountInRange(kFunction, static_cast<size_t>(auxNumBuffers)))
		return kTBMHolderBadValue;
	if (!ArgumentsPresent(kFunction, tbmInfos && frameNumbers && (auxNumBuffers < 1 || auxTbmInfos)))
		return kTBMHolderBadValue;

	// The secondary camera's buffers all go with the first main buffer:
	// the index runs on across main buffers and is never reset.
	int auxIndex = 0;
	int result = 0;
	for (int i = 0; i < numBuffers; i++) {
		const size_t entries =
			1 +
			static_cast<size_t>(auxIndex < auxNumBuffers ? auxNumBuffers - auxIndex : 0);
		std::vector<void*> buffers;
		std::vector<void*> handles;
		if (!ReserveLists(entries, buffers, handles)) {
			RP_LOG(rp::kLogError, kTag, "%s out of memory", kFunction);
			result |= kTBMHolderNoMemory;
			continue;
		}

		CameraFrameInfo record;
		ZeroFill(record);
		record.selectArg = selectArg;
		record.phyCamId = phyCamId;
		buffers.push_back(tbmInfos[i]);
		record.frameNumber = frameNumbers[i];
		// A refused registration goes in as null; the frame holder sees
		// which entry it belongs to.
		handles.push_back(TBMHolder_Register(phyCamId));
		while (auxIndex < auxNumBuffers) {
			buffers.push_back(auxTbmInfos[auxIndex]);
			record.auxPhyCamId = auxPhyCamId;
			handles.push_back(TBMHolder_Register(auxPhyCamId));
			auxIndex++;
		}
		record.tbmInfos = buffers.data();

		RP_LOG(rp::kLogError, kTag, "%s phyCamId %d, hTBMInfo %p, frameNumber %d",
		       kFunction, phyCamId, tbmInfos[i], frameNumbers[i]);
		// The registrations go to the frame holder with the call; it ends them.
		result |= TBMHolderGetZoZoviruFrameDual(&record, std::move(handles), frameOut);
	}
	return result;
}

int TBMHolderClient::GetAFStatus()
{
	return TBMHolder_GetAFStatus(m_handle);
}

} // namespace qv
