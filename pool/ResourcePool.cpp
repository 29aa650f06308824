#include "resourcepool/ResourcePool.h"

#include <mutex>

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

namespace {

std::mutex sPoolMutex;
ResourcePool* sPool = nullptr; // never freed: callers may use it until exit

// The temporary client of a release: tells the kind to forget its stored
// session handle. The factory slot may give an empty pointer.
template <typename Client>
void ClearStoredHandle(const std::shared_ptr<Client>& client)
{
	if (client)
		client->SetPostprocHandle(nullptr);
}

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
	return std::make_shared<Raw2yuvClientController>();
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
	return std::make_shared<JpegClient>();
}

std::shared_ptr<RawUnpackClient> ResourcePool::CreateRawUnpackClient()
{
	return std::make_shared<RawUnpackClient>();
}

std::shared_ptr<IPEReprocClient> ResourcePool::CreateIPEReprocClient()
{
	return std::make_shared<IPEReprocClient>();
}

std::shared_ptr<MLAWBClient> ResourcePool::CreateMLAWBClient()
{
	return std::make_shared<MLAWBClient>();
}

std::shared_ptr<IPEReprocMultipleInstanceClient> ResourcePool::CreateIPEReprocMultipleInstanceClient()
{
	return std::make_shared<IPEReprocMultipleInstanceClient>();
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
	// make_shared fills the client's weak self-reference, so that it can
	// hand out shared pointers to itself.
	try {
		return std::make_shared<qv::TBMHolderClient>();
	} catch (const std::bad_alloc&) {
		return {};
	}
}

std::shared_ptr<Raw2JpegClient> ResourcePool::CreateRaw2JpegClient()
{
	return std::make_shared<Raw2JpegClient>();
}

void ResourcePool::ReleaseClientHandle(const std::string& name, PostprocHandle handle)
{
	if (!handle)
		return;

	// How each named kind gives a handle back: end it, then make the kind
	// forget its stored handle through a temporary client's setter.
	using Release = void (*)(ResourcePool& pool, PostprocHandle handle);
	struct Kind {
		const char* name;
		Release release;
	};
	static const Kind kKinds[] = {
		{ "IPEClient",
		  [](ResourcePool& pool, PostprocHandle handle) {
			  // Under the kind's lock no request uses the session while it
			  // ends. A handle that is neither stored nor one of the kind's
			  // open sessions was already ended when a new image
			  // configuration replaced it; ending it again would hand the
			  // engine a destroyed session, so nothing happens.
			  std::lock_guard<rp::KindMutex> state(IPEReprocClient::sStateMutex);
			  bool open = IPEReprocClient::ForgetOpenSession(handle);
			  if (!open && handle != IPEReprocClient::sPostprocHandle)
				  return;
			  PostprocAdapter::GetInstance().EndSession(handle);
			  ClearStoredHandle(pool.CreateIPEReprocClient());
		  } },
		{ "JpegClient",
		  [](ResourcePool& pool, PostprocHandle handle) {
			  PostprocAdapter::GetInstance().EndSession(handle);
			  ClearStoredHandle(pool.CreateJpegClient());
		  } },
		{ "Rawunpack",
		  [](ResourcePool& pool, PostprocHandle handle) {
			  PostprocAdapter::GetInstance().EndSession(handle);
			  ClearStoredHandle(pool.CreateRawUnpackClient());
		  } },
		{ "Raw2Jpeg",
		  [](ResourcePool& pool, PostprocHandle handle) {
			  PostprocAdapter::GetInstance().EndSession(handle);
			  ClearStoredHandle(pool.CreateRaw2JpegClient());
		  } },
		{ "MLAWBClient",
		  [](ResourcePool& pool, PostprocHandle handle) {
			  // Held while no ML AWB request is between opening and ending
			  // its session.
			  std::lock_guard<rp::KindMutex> state(MLAWBClient::sStateMutex);
			  PostprocAdapter::GetInstance().EndSession(handle);
			  ClearStoredHandle(pool.CreateMLAWBClient());
		  } },
		{ "IPEReprocMultipleInstance",
		  [](ResourcePool& pool, PostprocHandle handle) {
			  PostprocAdapter::GetInstance().EndSession(handle);
			  ClearStoredHandle(pool.CreateIPEReprocMultipleInstanceClient());
		  } },
	};

	for (const Kind& kind : kKinds) {
		if (name == kind.name) {
			kind.release(*this, handle);
			return;
		}
	}
	PostprocAdapter::GetInstance().EndSession(handle);
}
