#include "resourcepool/ResourcePool.h"

#include <mutex>
#include <new>

#include "NeverDestroyed.h"
#include "PostprocAdapter.h"
#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/IPEReprocMultipleInstanceClient.h"
#include "resourcepool/JpegClient.h"
#include "resourcepool/MLAWBClient.h"
#include "resourcepool/Raw2yuvClientController.h"
#include "resourcepool/TBMHolderClient.h"
#include "resourcepool/IFEClient.h"
#include "resourcepool/IPEStreamingClient.h"
#include "resourcepool/Raw2JpegClient.h"
#include "resourcepool/RawUnpackClient.h"
#include "trace/TraceSpan.h"

namespace {

// Never destroyed: GetResourcePool may be called after main has returned.
rp::NeverDestroyed<std::mutex> sPoolMutex;
ResourcePool* sPool = nullptr; // never freed: callers may use it until exit

// Factory slots build each client and its reference count in one
// allocation; a refused allocation gives an empty pointer, since no
// exception may leave the library.
template <typename Client>
std::shared_ptr<Client> MakeClient()
{
	try {
		return std::make_shared<Client>();
	} catch (const std::bad_alloc&) {
		return {};
	}
}

} // namespace

extern "C" ResourcePool* GetResourcePool()
{
	std::lock_guard<std::mutex> lock(sPoolMutex.get());
	if (!sPool)
		sPool = new (std::nothrow) ResourcePool();
	return sPool;
}

ResourcePool::~ResourcePool() = default;

std::shared_ptr<Raw2yuvClientController> ResourcePool::CreateRaw2yuvClient()
{
	return MakeClient<Raw2yuvClientController>();
}

std::shared_ptr<void> ResourcePool::ReservedFactory3()
{
	return {};
}

std::shared_ptr<void> ResourcePool::ReservedFactory4()
{
	return {};
}

std::shared_ptr<JpegClient> ResourcePool::CreateJpegClient()
{
	return MakeClient<JpegClient>();
}

std::shared_ptr<RawUnpackClient> ResourcePool::CreateRawUnpackClient()
{
	return MakeClient<RawUnpackClient>();
}

std::shared_ptr<IPEReprocClient> ResourcePool::CreateIPEReprocClient()
{
	return MakeClient<IPEReprocClient>();
}

std::shared_ptr<MLAWBClient> ResourcePool::CreateMLAWBClient()
{
	return MakeClient<MLAWBClient>();
}

std::shared_ptr<IPEReprocMultipleInstanceClient> ResourcePool::CreateIPEReprocMultipleInstanceClient()
{
	return MakeClient<IPEReprocMultipleInstanceClient>();
}

std::shared_ptr<IFEClient> ResourcePool::CreateIFEClient()
{
	return MakeClient<IFEClient>();
}

std::shared_ptr<IPEStreamingClient> ResourcePool::CreateIPEStreamingClient()
{
	return MakeClient<IPEStreamingClient>();
}

std::shared_ptr<void> ResourcePool::ReservedFactory12()
{
	return {};
}

std::shared_ptr<void> ResourcePool::ReservedFactory13()
{
	return {};
}

std::shared_ptr<void> ResourcePool::ReservedFactory14()
{
	return {};
}

std::shared_ptr<void> ResourcePool::ReservedFactory15()
{
	return {};
}

std::shared_ptr<void> ResourcePool::ReservedFactory16()
{
	return {};
}

std::shared_ptr<void> ResourcePool::ReservedFactory17()
{
	return {};
}

std::shared_ptr<qv::TBMHolderClient> ResourcePool::CreateTBMHolderClient()
{
	// make_shared fills the client's weak self-reference, so that it can
	// hand out shared pointers to itself.
	return MakeClient<qv::TBMHolderClient>();
}

std::shared_ptr<Raw2JpegClient> ResourcePool::CreateRaw2JpegClient()
{
	return MakeClient<Raw2JpegClient>();
}

void ResourcePool::ReleaseClientHandle(const std::string&, PostprocHandle handle)
{
	rp::TraceSpan span("ResourcePool::ReleaseClientHandle");
	if (!handle)
		return;
	// Whatever the name: the session the platform was given at this
	// address ends once, and every copy of it that a kind stores (the IPE
	// reprocess kind's, the ML AWB kind's) is cleared before the engine is
	// told. A request still using it ends it when its engine call is back,
	// also when this release comes from inside that request. The platform's
	// own session, never handed in, is ended as well; a handle ended
	// before gives one error line. The other kinds store no handle, so
	// their setters, which the name would select, change nothing. Nothing
	// here takes a kind's lock; the only allocation is the record that
	// claims a platform session the library never saw while it ends, and
	// only when no spare record is left.
	PostprocAdapter::GetInstance().EndHandedBack(handle);
}
