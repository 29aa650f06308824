// The frame holder stand-in: the frame holder library's functions over a
// scripted set of held frames, with every call recorded.
#include "frameholderstub/FrameHolderStub.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "FrameHolder.h"

namespace frameholderstub {
namespace {

struct Registration {
	uint32_t phyCamId;
};

// Handles are tokens that point at nothing and are never handed out twice
// in a process, Reset or not: a frame holder frees a registration when it
// ends, and a later use of its handle must be seen, not land on a newer
// registration that happens to reuse the address. A token lies outside any
// address a process maps, so reading through one faults.
uintptr_t NextHandleToken()
{
	static uintptr_t next = 0;
	constexpr uintptr_t kBase = uintptr_t{ 0xdead } << 48;
	constexpr uintptr_t kStride = 16;
	return kBase + ++next * kStride;
}

struct Holder {
	std::mutex mutex;
	std::map<uint32_t, std::vector<HeldFrame>> frames;
	std::vector<uint32_t> refusedCameras;
	int refuseNext = 0;
	std::map<CallKind, std::deque<int32_t>> statuses;
	int32_t afStatus = 0;
	// Registrations made and not ended, by handle; an ended one is
	// forgotten, and only its handle is kept, to name a later use of it.
	std::unordered_map<const void*, Registration> registrations;
	std::unordered_set<const void*> endedHandles;
	size_t handedOver = 0;
	bool keepCalls = true;
	std::vector<Call> calls;
	std::vector<std::string> violations;
};

Holder& TheHolder()
{
	// Never destroyed: calls may come from exit-time code.
	static Holder* holder = new Holder;
	return *holder;
}

const Registration* Lookup(const Holder& holder, const void* handle)
{
	auto it = holder.registrations.find(handle);
	return it == holder.registrations.end() ? nullptr : &it->second;
}

Call NewCall(const Holder& holder, CallKind kind, void* handle)
{
	Call call{};
	call.kind = kind;
	call.handle = handle;
	const Registration* registration = Lookup(holder, handle);
	if (registration) {
		call.phyCamId = registration->phyCamId;
		call.knownHandle = true;
	}
	return call;
}

// What a handle that is not a live registration is, for a breach's text;
// null when it is live or null (null is what a caller passes before it
// registered, and a frame holder refuses it).
const char* HandleFault(const Holder& holder, const void* handle)
{
	if (!handle || Lookup(holder, handle))
		return nullptr;
	return holder.endedHandles.count(handle) ? "an ended handle" : "an unknown handle";
}

void NoteUnknownHandle(Holder& holder, const Call& call)
{
	if (const char* fault = HandleFault(holder, call.handle))
		holder.violations.push_back(std::string(CallKindName(call.kind)) + " on " + fault);
}

// Every call is still made in full (its arrays read to the end, which is
// what shows a short array under a sanitizer); only keeping the copy is
// optional.
void Keep(Holder& holder, Call&& call)
{
	if (holder.keepCalls)
		holder.calls.push_back(std::move(call));
}

// The queued status of the call, if any; `natural` otherwise.
int32_t Answer(Holder& holder, CallKind kind, int32_t natural)
{
	auto& queue = holder.statuses[kind];
	if (queue.empty())
		return natural;
	int32_t status = queue.front();
	queue.pop_front();
	return status;
}

// A call on a handle that is no live registration is refused, whatever
// was queued for it: there is no registration to serve it from.
int32_t AnswerOnHandle(Holder& holder, const Call& call, int32_t natural)
{
	if (!call.knownHandle)
		return kNoRegistration;
	return Answer(holder, call.kind, natural);
}

const std::vector<HeldFrame>& FramesOf(const Holder& holder, uint32_t phyCamId)
{
	static const std::vector<HeldFrame> kNone;
	auto it = holder.frames.find(phyCamId);
	return it == holder.frames.end() ? kNone : it->second;
}

int32_t FindByKey(const Holder& holder, const Call& call, FindTargetInfo* info)
{
	uint32_t found = 0;
	for (const HeldFrame& frame : FramesOf(holder, call.phyCamId)) {
		if (found == info->numBuffers)
			break;
		if (frame.searchKey != info->searchKey)
			continue;
		info->tbmInfos[found] = frame.tbmInfo;
		if (frame.reportsFrameNumber)
			info->frameNumbers[found] = frame.frameNumber;
		found++;
	}
	return found == 0 && info->numBuffers > 0 ? kNotFound : 0;
}

int32_t FindByPointer(const Holder& holder, const Call& call, FindTargetInfo* info)
{
	if (info->numBuffers == 0 || !info->inputs)
		return kNotFound;
	for (const HeldFrame& frame : FramesOf(holder, call.phyCamId)) {
		if (frame.tbmInfo != info->inputs[0])
			continue;
		info->tbmInfos[0] = frame.tbmInfo;
		if (frame.reportsFrameNumber)
			info->frameNumbers[0] = frame.frameNumber;
		return 0;
	}
	return kNotFound;
}

// The held frames from the one with the wanted number on, one per entry.
int32_t FindTargets(const Holder& holder, const Call& call, GetTargetInfo* info)
{
	const std::vector<HeldFrame>& frames = FramesOf(holder, call.phyCamId);
	auto first = std::find_if(frames.begin(), frames.end(), [&](const HeldFrame& frame) {
		return frame.frameNumber == static_cast<uint32_t>(info->frameNumber);
	});
	uint32_t written = 0;
	for (auto it = first; it != frames.end() && written < info->numBuffers; ++it)
		info->handles[written++] = it->tbmInfo;
	return written == 0 && info->numBuffers > 0 ? kNotFound : 0;
}

// The calls whose only answer is a status.
int32_t PlainCall(CallKind kind, void* handle, void* pointer = nullptr, int intArg = 0,
		  int32_t natural = 0)
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	Call call = NewCall(holder, kind, handle);
	NoteUnknownHandle(holder, call);
	call.pointer = pointer;
	call.intArg = intArg;
	call.status = AnswerOnHandle(holder, call, natural);
	const int32_t status = call.status;
	Keep(holder, std::move(call));
	return status;
}

} // namespace

const char* CallKindName(CallKind kind)
{
	switch (kind) {
	case CallKind::Register:
		return "TBMHolder_Register";
	case CallKind::Unregister:
		return "TBMHolder_Unregister";
	case CallKind::SelectBuffer:
		return "TBMHolder_SelectBuffer";
	case CallKind::GetTargetBuffers:
		return "TBMHolder_GetTargetBuffers";
	case CallKind::FindAndGetTargetBuffers:
		return "TBMHolder_FindAndGetTargetBuffers";
	case CallKind::ReleaseTargetBuffer:
		return "TBMHolder_ReleaseTargetBuffer";
	case CallKind::GetFrameEx1:
		return "TBMHolderGetZoZoviruFrameEx1";
	case CallKind::GetFrameDual:
		return "TBMHolderGetZoZoviruFrameDual";
	case CallKind::GetFrameDo:
		return "TBMHolderGetZoZoviruFrameDo";
	case CallKind::ReleaseSelectedZslFrame:
		return "TBMHolder_ReleaseSelectedZslFrame";
	case CallKind::GetAFStatus:
		return "TBMHolder_GetAFStatus";
	}
	return "?";
}

void Reset()
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	holder.frames.clear();
	holder.refusedCameras.clear();
	holder.refuseNext = 0;
	holder.statuses.clear();
	holder.afStatus = 0;
	holder.registrations.clear();
	holder.endedHandles.clear();
	holder.calls.clear();
	holder.keepCalls = true;
	holder.handedOver = 0;
	holder.violations.clear();
}

void SetFrames(uint32_t phyCamId, std::vector<HeldFrame> frames)
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	holder.frames[phyCamId] = std::move(frames);
}

void RefuseCamera(uint32_t phyCamId)
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	holder.refusedCameras.push_back(phyCamId);
}

void RefuseNextRegistrations(int count)
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	holder.refuseNext = count;
}

void QueueStatus(CallKind kind, int32_t status)
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	holder.statuses[kind].push_back(status);
}

void SetAFStatus(int32_t status)
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	holder.afStatus = status;
}

std::vector<Call> Calls()
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	return holder.calls;
}

std::vector<Call> Calls(CallKind kind)
{
	std::vector<Call> all = Calls();
	std::vector<Call> some;
	std::copy_if(all.begin(), all.end(), std::back_inserter(some),
		     [kind](const Call& call) { return call.kind == kind; });
	return some;
}

void KeepCalls(bool keep)
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	holder.keepCalls = keep;
}

void ClearCalls()
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	holder.calls.clear();
}

size_t ActiveRegistrations()
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	return holder.registrations.size();
}

size_t HandedOverRegistrations()
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	return holder.handedOver;
}

std::vector<std::string> Violations()
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	return holder.violations;
}

} // namespace frameholderstub

using namespace frameholderstub;

extern "C" {

void* TBMHolder_Register(uint32_t phyCamId)
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	Call call{};
	call.kind = CallKind::Register;
	call.phyCamId = phyCamId;
	bool refused =
		std::count(holder.refusedCameras.begin(), holder.refusedCameras.end(), phyCamId) > 0;
	if (holder.refuseNext > 0) {
		holder.refuseNext--;
		refused = true;
	}
	if (!refused) {
		call.handle = reinterpret_cast<void*>(NextHandleToken());
		holder.registrations.emplace(call.handle, Registration{ phyCamId });
		call.knownHandle = true;
	}
	void* handle = call.handle;
	Keep(holder, std::move(call));
	return handle;
}

int32_t TBMHolder_Unregister(void* handle)
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	Call call = NewCall(holder, CallKind::Unregister, handle);
	NoteUnknownHandle(holder, call);
	call.status = AnswerOnHandle(holder, call, 0);
	if (call.knownHandle) {
		holder.registrations.erase(handle);
		holder.endedHandles.insert(handle);
	}
	const int32_t status = call.status;
	Keep(holder, std::move(call));
	return status;
}

int32_t TBMHolder_SelectBuffer(void* handle, ZslBufferSelectInfo* info)
{
	return PlainCall(CallKind::SelectBuffer, handle, info);
}

int32_t TBMHolder_GetTargetBuffers(void* handle, GetTargetInfo* info)
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	Call call = NewCall(holder, CallKind::GetTargetBuffers, handle);
	NoteUnknownHandle(holder, call);
	call.targetInfo = *info;
	call.targetHandlesOnEntry.assign(info->handles, info->handles + info->numBuffers);
	call.status =
		AnswerOnHandle(holder, call, call.knownHandle ? FindTargets(holder, call, info) : 0);
	const int32_t status = call.status;
	Keep(holder, std::move(call));
	return status;
}

int32_t TBMHolder_FindAndGetTargetBuffers(void* handle, FindTargetInfo* info)
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	Call call = NewCall(holder, CallKind::FindAndGetTargetBuffers, handle);
	NoteUnknownHandle(holder, call);
	call.findInfo = *info;
	if (info->inputs)
		call.findInputs.assign(info->inputs, info->inputs + 1);
	call.findTbmInfosOnEntry.assign(info->tbmInfos, info->tbmInfos + info->numBuffers);
	call.findFrameNumbersOnEntry.assign(info->frameNumbers, info->frameNumbers + info->numBuffers);
	call.hdrPresent = info->hdrInfo != nullptr;
	call.hdrFrameCount = info->hdrInfo ? info->hdrInfo->frameCount : 0;
	int32_t natural = 0;
	if (call.knownHandle)
		natural = info->searchMode == kFindByKey ? FindByKey(holder, call, info)
							 : FindByPointer(holder, call, info);
	call.status = AnswerOnHandle(holder, call, natural);
	const int32_t status = call.status;
	Keep(holder, std::move(call));
	return status;
}

int32_t TBMHolder_ReleaseTargetBuffer(void* handle, void* target)
{
	return PlainCall(CallKind::ReleaseTargetBuffer, handle, target);
}

int32_t TBMHolderGetZoZoviruFrameEx1(CameraFrameInfo* info, void* frameOut)
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	Call call{};
	call.kind = CallKind::GetFrameEx1;
	call.phyCamId = info->phyCamId;
	call.pointer = frameOut;
	call.frameInfo = *info;
	call.frameBuffers.assign(info->tbmInfos, info->tbmInfos + 1);
	call.status = Answer(holder, CallKind::GetFrameEx1, 0);
	const int32_t status = call.status;
	Keep(holder, std::move(call));
	return status;
}

int32_t TBMHolderGetZoZoviruFrameDual(CameraFrameInfo* info, std::vector<void*> handles, void* frameOut)
{
	Holder& holder = TheHolder();
	std::lock_guard<std::mutex> lock(holder.mutex);
	Call call{};
	call.kind = CallKind::GetFrameDual;
	call.phyCamId = info->phyCamId;
	call.pointer = frameOut;
	call.frameInfo = *info;
	// One buffer per handle: the handle list says how long the record's
	// buffer list is.
	call.frameBuffers.assign(info->tbmInfos, info->tbmInfos + handles.size());
	call.dualHandles = std::move(handles);
	for (void* handle : call.dualHandles) {
		if (const char* fault = HandleFault(holder, handle))
			holder.violations.push_back(
				std::string("TBMHolderGetZoZoviruFrameDual with ") + fault);
		holder.handedOver += handle != nullptr;
	}
	call.status = Answer(holder, CallKind::GetFrameDual, 0);
	const int32_t status = call.status;
	Keep(holder, std::move(call));
	return status;
}

int32_t TBMHolderGetZoZoviruFrameDo(void* handle, void* frameOut, int arg)
{
	return PlainCall(CallKind::GetFrameDo, handle, frameOut, arg);
}

int32_t TBMHolder_ReleaseSelectedZslFrame(void* handle)
{
	return PlainCall(CallKind::ReleaseSelectedZslFrame, handle);
}

int32_t TBMHolder_GetAFStatus(void* handle)
{
	int32_t afStatus;
	{
		Holder& holder = TheHolder();
		std::lock_guard<std::mutex> lock(holder.mutex);
		afStatus = holder.afStatus;
	}
	return PlainCall(CallKind::GetAFStatus, handle, nullptr, 0, afStatus);
}

} // extern "C"
