/// @file
/// The process-wide resource pool, the library's front door: GetResourcePool()
/// and the factory operations that hand out client objects.
#pragma once

#include <memory>
#include <string>

#include "resourcepool/Export.h"
#include "resourcepool/PostprocTypes.h"

class Raw2yuvClientController;
class JpegClient;
class RawUnpackClient;
class IPEReprocClient;
class MLAWBClient;
class IPEReprocMultipleInstanceClient;
class IFEClient;
class IPEStreamingClient;
class Raw2JpegClient;
namespace qv {
class TBMHolderClient;
}

/// The one resource pool of the process. Its factory operations each build a
/// new, independent client and hand the caller shared ownership of it; the
/// pool keeps no reference to what it made and cannot enumerate clients.
///
/// The virtual slot order (the numbers at the right) is part of the
/// interface: callers are compiled against it. The factory operations take
/// no lock and may be called from any thread. A reserved slot returns an
/// empty pointer, and so does any factory whose allocation is refused:
/// check every pointer a factory returns.
class ResourcePool
{
public:
	/// Never called by callers: the pool lives until the process ends.
	virtual ~ResourcePool(); // 0, 1
	/// A new Bayer to YUV client.
	virtual std::shared_ptr<Raw2yuvClientController> CreateRaw2yuvClient(); // 2
	/// Reserved; returns an empty pointer.
	virtual std::shared_ptr<void> ReservedFactory3(); // 3
	/// Reserved; returns an empty pointer.
	virtual std::shared_ptr<void> ReservedFactory4(); // 4
	/// A new JPEG encoder client.
	virtual std::shared_ptr<JpegClient> CreateJpegClient(); // 5
	/// A new RAW unpack client.
	virtual std::shared_ptr<RawUnpackClient> CreateRawUnpackClient(); // 6
	/// A new IPE reprocess client (it shares the kind's one engine session).
	virtual std::shared_ptr<IPEReprocClient> CreateIPEReprocClient(); // 7
	/// A new ML AWB client.
	virtual std::shared_ptr<MLAWBClient> CreateMLAWBClient(); // 8
	/// A new IPE reprocess client that shares nothing with other objects.
	virtual std::shared_ptr<IPEReprocMultipleInstanceClient> CreateIPEReprocMultipleInstanceClient(); // 9
	/// A new offline IFE client.
	virtual std::shared_ptr<IFEClient> CreateIFEClient(); // 10
	/// A new IPE streaming client.
	virtual std::shared_ptr<IPEStreamingClient> CreateIPEStreamingClient(); // 11
	/// Reserved; returns an empty pointer.
	virtual std::shared_ptr<void> ReservedFactory12(); // 12
	/// Reserved; returns an empty pointer.
	virtual std::shared_ptr<void> ReservedFactory13(); // 13
	/// Reserved; returns an empty pointer.
	virtual std::shared_ptr<void> ReservedFactory14(); // 14
	/// Reserved; returns an empty pointer.
	virtual std::shared_ptr<void> ReservedFactory15(); // 15
	/// Reserved; returns an empty pointer.
	virtual std::shared_ptr<void> ReservedFactory16(); // 16
	/// Reserved; returns an empty pointer.
	virtual std::shared_ptr<void> ReservedFactory17(); // 17
	/// A new frame holder client, set up so that it can hand out shared
	/// pointers to itself.
	virtual std::shared_ptr<qv::TBMHolderClient> CreateTBMHolderClient(); // 18
	/// A new RAW to JPEG client.
	virtual std::shared_ptr<Raw2JpegClient> CreateRaw2JpegClient(); // 19
	/// For the platform side: ends an engine session it hands back, once,
	/// and makes every client kind that stores it forget it.
	///
	/// A null @p handle does nothing. Otherwise, under any name (the names
	/// are "IPEClient", "JpegClient", "Rawunpack", "Raw2Jpeg",
	/// "MLAWBClient", "IPEReprocMultipleInstance"; an unknown name is
	/// treated alike), the session is released and destroyed, and the IPE
	/// reprocess and ML AWB kinds stop storing it first, so that their next
	/// request opens a new session. That holds for a session the library
	/// handed to the platform and for the platform's own session, whether
	/// it was handed to a kind, replaced or cleared there, or never handed
	/// in. A request that is using the session finishes its engine call on
	/// it first; the session ends when that call is back, also when the
	/// release comes from inside the request (from HoldResourcePool). A
	/// session already ended through the library (an "IPEClient" session
	/// the kind replaced for a new image configuration, a session given
	/// back twice) does not reach the engine again: one error line
	/// "EndSession: session 0x... was already ended, not ended again"
	/// under the tag "PostprocAdapter".
	/// @param name   the client kind's name
	/// @param handle the session to end; must not be used again by anybody
	virtual void ReleaseClientHandle(const std::string& name, PostprocHandle handle); // 20
};

/// The one pool of the process, created on the first call (thread-safe).
/// @return the pool, which belongs to the library and must not be deleted;
///         null only when its allocation was refused
extern "C" RP_EXPORT ResourcePool* GetResourcePool();
