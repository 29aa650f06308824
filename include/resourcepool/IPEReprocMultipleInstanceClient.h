/// @file
/// The IPE reprocess client that shares nothing: every request opens its
/// own IPE reprocess session and ends it before Process returns, so several
/// objects can work with different image configurations side by side.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "resourcepool/Export.h"
#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/PostprocTypes.h"
#include "resourcepool/Status.h"

/// Reprocesses one YUV image per Process call, each through an IPE
/// reprocess session of its own that is ended before the call returns. It
/// takes the same request as IPEReprocClient (IPEReprocInfo), without its
/// tail fields, and neither numbers requests nor hands sessions to the
/// platform.
///
/// Get one from ResourcePool::CreateIPEReprocMultipleInstanceClient() or,
/// owned by the caller, from GetIPEReprocMultipleInstanceClientInstance().
/// Calls on one object are serialised; different objects share no state and
/// may run at the same time.
class IPEReprocMultipleInstanceClient
{
public:
	/// A client with no name and the dump switch off.
	IPEReprocMultipleInstanceClient();
	/// Needs no engine call: the object holds no session.
	virtual ~IPEReprocMultipleInstanceClient(); // 0, 1
	/// Stores @p name and reads the dump switch (the integer is ignored).
	/// @return rp::kStatusOk; rp::kStatusUnavailable when memory for the name was refused (one error line,
	///         nothing changed)
	virtual int Init(int, const std::string& name); // 2
	/// Reprocesses one image through a session opened and ended for it.
	/// `tailFlag` and `tailBlock` are not sent.
	/// @param info the request; null is refused
	/// @return rp::kStatusOk done by the engine;
	///         rp::kStatusUnavailable no session could be opened, or memory was refused (one
	///         error line; nothing is sent, no session left open); rp::kStatusRefused null or
	///         invalid request
	///         (a size or stride below 1, or a null address or metadata);
	///         rp::kStatusEngineFailed the engine failed the request (the status half of its result
	///         was not 0; one error line "Process: the engine failed the
	///         request (engine status N)"; the session is ended as ever)
	virtual int Process(const IPEReprocInfo* info) RP_EXCLUDES(mProcessMutex); // 3
	/// Turns the dump switch off.
	/// @return rp::kStatusOk
	virtual int Stop(); // 4
	/// Does nothing: this kind keeps no session between calls.
	virtual void SetPostprocHandle(PostprocHandle handle); // 5

	/// not copyable
	IPEReprocMultipleInstanceClient(const IPEReprocMultipleInstanceClient&) = delete;
	/// not copyable
	IPEReprocMultipleInstanceClient& operator=(const IPEReprocMultipleInstanceClient&) = delete;

private:
	int32_t mDumpEnable;
	std::string mName;
	std::mutex mProcessMutex;
};

/// A new bare multi-instance IPE reprocess client.
/// @return a client owned by the caller, who deletes it (through the virtual
///         destructor); null when it could not be allocated
extern "C" RP_EXPORT IPEReprocMultipleInstanceClient* GetIPEReprocMultipleInstanceClientInstance();
