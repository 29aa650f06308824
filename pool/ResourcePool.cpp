#include "resourcepool/ResourcePool.h"

#include <mutex>

#include "PostprocAdapter.h"
#include "resourcepool/IFEClient.h"
#include "resourcepool/IPEStreamingClient.h"
#include "resourcepool/Raw2JpegClient.h"
#include "resourcepool/RawUnpackClient.h"

namespace {

std::mutex sPoolMutex;
ResourcePool* sPool = nullptr; // never freed: callers may use it until exit

} // namespace

extern "C" ResourcePool* GetResourcePool()
{
	std::lock_guard<std::mutex> lock(sPoolMutex);
	if (!sPool)
		sPool = new ResourcePool();
	return sPool;
}

ResourcePool::~ResourcePool() = default;

std::shared_ptr<Raw2yuvClientController> ResourcePool::CreateRaw2yuvClient()
{
	return {};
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
	return {};
}

std::shared_ptr<RawUnpackClient> ResourcePool::CreateRawUnpackClient()
{
	return std::make_shared<RawUnpackClient>();
}

std::shared_ptr<IPEReprocClient> ResourcePool::CreateIPEReprocClient()
{
	return {};
}

std::shared_ptr<MLAWBClient> ResourcePool::CreateMLAWBClient()
{
	return {};
}

std::shared_ptr<IPEReprocMultipleInstanceClient> ResourcePool::CreateIPEReprocMultipleInstanceClient()
{
	return {};
}

std::shared_ptr<IFEClient> ResourcePool::CreateIFEClient()
{
	return std::make_shared<IFEClient>();
}

std::shared_ptr<IPEStreamingClient> ResourcePool::CreateIPEStreamingClient()
{
	return std::make_shared<IPEStreamingClient>();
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
	return {};
}

std::shared_ptr<Raw2JpegClient> ResourcePool::CreateRaw2JpegClient()
{
	return std::make_shared<Raw2JpegClient>();
}

void ResourcePool::ReleaseClientHandle(const std::string& name, PostprocHandle handle)
{
	// The name table of the client kinds comes with those kinds.
	(void)name;
	if (!handle)
		return;
	PostprocAdapter::GetInstance().EndSession(handle);
}
