#include "resourcepool/ResourcePool.h"

#include <mutex>
#include <new>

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
#include "TraceSpan.h"

namespace {

std::mutex sPoolMutex;
ResourcePool* sPool = nullptr; // never freed: callers may use it until exit

// The temporary client of a release: tells the kind to forget its stored
// session handle. It lives on this frame, as the factory slot's client
// would have lived in the caller's hands (their constructors and
// destructors log nothing and touch nothing of the kind), so that a
// release never depends on the heap: a refused allocation here would leave
// an ended session stored.
template <typename Client>
void ClearStoredHandle()
{
	Client temporary;
	temporary.SetPostprocHandle(nullptr);
}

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
	std::lock_guard<std::mutex> lock(sPoolMutex);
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

void ResourcePool::ReleaseClientHandle(const std::string& name, PostprocHandle handle)
{
	rp::TraceSpan span("ResourcePool::ReleaseClientHandle");
	if (!handle)
		return;

	// How each named kind gives a handle back: end it, then make the kind
	// forget its stored handle through a temporary client's setter. Nothing
	// here allocates.
	using Release = void (*)(PostprocHandle handle);
	struct Kind {
		const char* name;
		Release release;
	};
	static const Kind kKinds[] = {
		{ "IPEClient",
		  [](PostprocHandle handle) {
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
			  ClearStoredHandle<IPEReprocClient>();
		  } },
		{ "JpegClient",
		  [](PostprocHandle handle) {
			  PostprocAdapter::GetInstance().EndSession(handle);
			  ClearStoredHandle<JpegClient>();
		  } },
		{ "Rawunpack",
		  [](PostprocHandle handle) {
			  PostprocAdapter::GetInstance().EndSession(handle);
			  ClearStoredHandle<RawUnpackClient>();
		  } },
		{ "Raw2Jpeg",
		  [](PostprocHandle handle) {
			  PostprocAdapter::GetInstance().EndSession(handle);
			  ClearStoredHandle<Raw2JpegClient>();
		  } },
		{ "MLAWBClient",
		  [](PostprocHandle handle) {
			  // Held while no ML AWB request is between opening and ending
			  // its session.
			  std::lock_guard<rp::KindMutex> state(MLAWBClient::sStateMutex);
			  PostprocAdapter::GetInstance().EndSession(handle);
			  ClearStoredHandle<MLAWBClient>();
		  } },
		{ "IPEReprocMultipleInstance",
		  [](PostprocHandle handle) {
			  PostprocAdapter::GetInstance().EndSession(handle);
			  ClearStoredHandle<IPEReprocMultipleInstanceClient>();
		  } },
	};

	for (const Kind& kind : kKinds) {
		if (name == kind.name) {
			kind.release(handle);
			return;
		}
	}
	PostprocAdapter::GetInstance().EndSession(handle);
}
