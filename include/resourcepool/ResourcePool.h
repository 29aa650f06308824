// The process-wide resource pool: the library's front door. Its virtual
// operations hand out client objects; their slot order is fixed, since
// callers are compiled against it.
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

class ResourcePool
{
public:
	virtual ~ResourcePool();                                                         // 0, 1
	virtual std::shared_ptr<Raw2yuvClientController> CreateRaw2yuvClient();           // 2
	virtual std::shared_ptr<void> ReservedFactory3();                                // 3
	virtual std::shared_ptr<void> ReservedFactory4();                                // 4
	virtual std::shared_ptr<JpegClient> CreateJpegClient();                          // 5
	virtual std::shared_ptr<RawUnpackClient> CreateRawUnpackClient();                // 6
	virtual std::shared_ptr<IPEReprocClient> CreateIPEReprocClient();                // 7
	virtual std::shared_ptr<MLAWBClient> CreateMLAWBClient();                        // 8
	virtual std::shared_ptr<IPEReprocMultipleInstanceClient>
	CreateIPEReprocMultipleInstanceClient();                                         // 9
	virtual std::shared_ptr<IFEClient> CreateIFEClient();                            // 10
	virtual std::shared_ptr<IPEStreamingClient> CreateIPEStreamingClient();          // 11
	virtual std::shared_ptr<void> ReservedFactory12();                               // 12
	virtual std::shared_ptr<void> ReservedFactory13();                               // 13
	virtual std::shared_ptr<void> ReservedFactory14();                               // 14
	virtual std::shared_ptr<void> ReservedFactory15();                               // 15
	virtual std::shared_ptr<void> ReservedFactory16();                               // 16
	virtual std::shared_ptr<void> ReservedFactory17();                               // 17
	virtual std::shared_ptr<qv::TBMHolderClient> CreateTBMHolderClient();            // 18
	virtual std::shared_ptr<Raw2JpegClient> CreateRaw2JpegClient();                  // 19
	// Ends an engine session handed back by the platform under a client
	// kind's name, and makes that kind forget it.
	virtual void ReleaseClientHandle(const std::string& name, PostprocHandle handle); // 20
};

// The one pool of the process, created on first call; never null, never
// to be deleted by the caller.
extern "C" RP_EXPORT ResourcePool* GetResourcePool();
