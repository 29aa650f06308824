// Control interface of the scriptable frame holder stand-in that the host
// build links in place of the frame holder library. It holds a small set of
// frames per physical camera, answers the find and target queries from
// them, records every call with a copy of the records it received, and lets
// a test choose refusals and statuses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resourcepool/TBMHolderClient.h"

namespace frameholderstub {

// Status of a find or target query that matched no held frame.
constexpr int32_t kNotFound = 16;
// Status of any call on a handle that is no live registration: null (what
// a caller passes before it registered), ended or never handed out. A
// status queued for the call stays queued.
constexpr int32_t kNoRegistration = 17;

// One held frame of a camera.
struct HeldFrame {
	void* tbmInfo; // the held-buffer reference handed out
	uint32_t frameNumber;
	uint64_t searchKey; // what a find by key matches
	// False: a find leaves the frame number entry as it was given.
	bool reportsFrameNumber = true;
};

enum class CallKind {
	Register,
	Unregister,
	SelectBuffer,
	GetTargetBuffers,
	FindAndGetTargetBuffers,
	ReleaseTargetBuffer,
	GetFrameEx1,
	GetFrameDual,
	GetFrameDo,
	ReleaseSelectedZslFrame,
	GetAFStatus,
};

const char* CallKindName(CallKind kind);

// A copy of one call as the frame holder received it. Fields a call kind
// does not have stay zero or empty.
struct Call {
	CallKind kind;
	// The handle passed in; for Register the handle returned (null: refused).
	// Handles are tokens that no registration gets twice and that point at
	// nothing.
	void* handle;
	// Register: the camera asked for. Otherwise the camera the handle was
	// registered for, 0 when the handle is not one of ours.
	uint32_t phyCamId;
	bool knownHandle; // the handle was registered and not yet unregistered
	// SelectBuffer: the info pointer; ReleaseTargetBuffer: the target;
	// GetFrameDo: its pointer; GetFrameEx1/Dual: the frame destination.
	void* pointer;
	int intArg;     // GetFrameDo's int
	int32_t status; // what the stand-in answered

	GetTargetInfo targetInfo;                // GetTargetBuffers
	std::vector<void*> targetHandlesOnEntry; // its handles array as received
	FindTargetInfo findInfo;                 // FindAndGetTargetBuffers
	std::vector<void*> findInputs;           // by pointer: inputs[0]
	std::vector<void*> findTbmInfosOnEntry;  // its output arrays as received
	std::vector<uint32_t> findFrameNumbersOnEntry;
	bool hdrPresent;
	uint32_t hdrFrameCount;          // first field of hdrInfo
	CameraFrameInfo frameInfo;       // GetFrameEx1/Dual
	std::vector<void*> frameBuffers; // the record's tbmInfos entries
	std::vector<void*> dualHandles;  // GetFrameDual's handle list
};

// Back to defaults: no frames, no refusals, no queued statuses, AF status 0,
// calls kept, calls and registrations forgotten.
void Reset();

// The frames held for a camera, oldest first; replaces what it held.
void SetFrames(uint32_t phyCamId, std::vector<HeldFrame> frames);

// Registrations for this camera return null until Reset.
void RefuseCamera(uint32_t phyCamId);
// The next `count` registrations return null, whatever the camera.
void RefuseNextRegistrations(int count);

// The next call of `kind` answers `status`, after the ones queued before.
// A query still writes what it found, so that a test can see the caller
// ignore it. Without a queued status: 0, or kNotFound for a query that
// matched nothing.
void QueueStatus(CallKind kind, int32_t status);
void SetAFStatus(int32_t status);

std::vector<Call> Calls();
std::vector<Call> Calls(CallKind kind);
void ClearCalls();
// Whether calls are kept for Calls() (until Reset). Each call is still
// checked and answered in full, its arrays read to the stated length; a
// fuzz run that makes thousands of calls per input turns keeping off.
void KeepCalls(bool keep);

// Registrations made and not unregistered (handed over ones included).
size_t ActiveRegistrations();
// Non-null handles that dual frame assembly calls received, kept calls or
// not: the registrations the frame holder took over.
size_t HandedOverRegistrations();
// Contract breaches seen: a call other than Register (and than the frame
// assembly calls) on a handle that is unknown or already unregistered, a
// handle of that kind in a dual frame assembly call; each names which
// ("... on an ended handle"). Registrations are forgotten when they end, as
// a frame holder frees them. A null handle is no breach: the call is
// refused with kNoRegistration.
std::vector<std::string> Violations();

} // namespace frameholderstub
