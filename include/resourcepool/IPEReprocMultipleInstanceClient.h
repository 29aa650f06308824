// The IPE reprocess client that shares nothing: every request opens its
// own IPE reprocess session and ends it before Process returns, so several
// objects can work with different image configurations side by side.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "resourcepool/Export.h"
#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/PostprocTypes.h"

class IPEReprocMultipleInstanceClient
{
public:
	IPEReprocMultipleInstanceClient();
	virtual ~IPEReprocMultipleInstanceClient();                                // 0, 1
	virtual int Init(int, const std::string& name);                           // 2
	// 0: handed to the engine; 1: no session could be opened; 2: invalid.
	// Reads the request up to param2; the tail fields are not sent.
	virtual int Process(const IPEReprocInfo* info) RP_EXCLUDES(mProcessMutex); // 3
	virtual int Stop();                                                       // 4
	// Does nothing: this kind keeps no session between calls.
	virtual void SetPostprocHandle(PostprocHandle handle);                    // 5

	IPEReprocMultipleInstanceClient(const IPEReprocMultipleInstanceClient&) = delete;
	IPEReprocMultipleInstanceClient& operator=(const IPEReprocMultipleInstanceClient&) = delete;

private:
	int32_t mDumpEnable;
	std::string mName;
	std::mutex mProcessMutex;
};

// A new bare client, owned by the caller (delete through the destructor).
extern "C" RP_EXPORT IPEReprocMultipleInstanceClient* GetIPEReprocMultipleInstanceClientInstance();
