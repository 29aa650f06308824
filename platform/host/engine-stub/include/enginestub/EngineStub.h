// Control interface of the scriptable engine stand-in that the tests load
// in place of the post-processing engine. It records every call with a copy
// of what it was given and lets a test choose the engine's answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PostprocRecords.h"

namespace enginestub {

enum class CompletionMode {
	Inline,   // cb runs inside CameraPostProc_Process, on the caller's thread
	Deferred, // cb runs later on one of the stand-in's own threads
	Manual,   // cb runs only when the test asks (RunPendingCompletions), or never
	Mixed,    // per request, at random: inline, deferred or manual
};

enum class CallKind { Create, Process, ReleaseResources, Destroy };

struct Call {
	CallKind kind;
	PostprocHandle handle; // the session (Create: the handle it returned)
	int sessionId;         // 1-based creation order of the session now at the
			       // handle; 0 for a query or unknown handle
	int32_t sessionType;   // of the session, or of the create record
};

struct Session {
	int id;
	PostprocHandle handle;
	PostprocSessionParams params; // byte copy of the create record
	bool released;
	bool destroyed;
};

// A copy of one request as the engine received it.
struct ProcessCall {
	int sessionId;
	PostprocHandle handle;
	int32_t sessionType;
	std::vector<PostprocBuffer> inputs;
	std::vector<PostprocBuffer> outputs;
	// The record's bytes, with the two buffer lists and cb blanked out.
	std::vector<uint8_t> recordBytes;
	bool privateDataNull;
	std::vector<uint8_t> privateBlock; // PrivateBlockSize(sessionType) bytes
	bool hasCb;
	int32_t frameNum;
	int32_t jpegParam;
	uint8_t requestValid;
	uint8_t auxFlag;
	uint8_t auxBlock[16];
	uint8_t auxPair[8];
	uint8_t sourceTag;
	void* pCameraMetadata;
	int32_t jpegWidth;
	int32_t jpegHeight;
	uint8_t streamingFlag;
	uint8_t ifeFlag;
	int32_t yuvParam;
	uint8_t tailFlag;
	uint8_t tailBlock[16];
};

// Back to defaults: waits for running completions, drops pending ones,
// forgets all calls and sessions. Defaults: inline completion, query answer
// present with value 0, process result 0, recording on, no failures.
void Reset();

// The next `count` session creates (types 0 to 9) return null.
void FailNextCreates(int count);
// Every session create fails with probability `share` (seeded, repeatable).
void SetCreateFailureShare(double share, unsigned seed);
// Answer of the session type 10 query: a heap int32 with `value`, or null.
void SetQueryAnswer(bool present, int32_t value);
void SetCompletionMode(CompletionMode mode, unsigned seed = 1);
void SetProcessResult(PostprocResult result);
// As an allocator does, the stand-in gives a destroyed session's address to
// the next session it opens (the latest destroyed first); calls on an
// address reach the session now there. On: every session gets an address
// never given before (until Reset, which turns it off and frees every
// address).
void SetDistinctAddresses(bool on);
// A faulty engine: the next session opened gets `address`, even while a
// session there is still open.
void GiveAddressToNextSession(PostprocHandle address);
// Off: nothing is recorded and destroyed sessions are freed (benchmarks).
void SetRecording(bool on);

// Opt-in for benchmarks that measure the clients' scaling, not the
// stand-in's: every process call runs its completion at once on the
// calling thread and returns the process result, without taking the
// stand-in's lock, checking the handle or recording anything. Creates and
// destroys keep their usual behaviour. Reset turns it off.
void SetLockFreeInline(bool on);

std::vector<Call> Calls();
std::vector<Session> Sessions();
std::vector<ProcessCall> ProcessCalls();
// Contract breaches seen: calls on destroyed or unknown handles, a process
// call without a record, a destroy without a release before it. (Destroy
// itself drops and waits for the session's completions, so none can follow.)
std::vector<std::string> Violations();

// Completions not yet delivered (manual ones and queued deferred ones).
size_t PendingCompletions();
// Runs the pending manual completions on the calling thread, in submission
// order; or only the one at `index` of the pending list.
void RunPendingCompletions();
void RunPendingCompletion(size_t index);
// The one at `index`, reported with `frameNum` instead of the record's own
// number: an engine that names a request it was never given.
void RunPendingCompletionAs(size_t index, int32_t frameNum);
// Waits until no deferred completion is queued or running.
void WaitForIdle();
// Completions delivered so far.
size_t DeliveredCompletions();

} // namespace enginestub
