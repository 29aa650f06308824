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

void ResourcePool::ReleaseClientHandle(const std::string& name, PostprocHandle handle)
{
	rp::TraceSpan span("ResourcePool::ReleaseClientHandle");
	if (!handle)
		return;

	// A session that a kind with process-wide state holds is that kind's,
	// whatever name it comes back under: the kind ends it under its lock,
	// so that no request uses it while it ends, and forgets it, so that no
	// request uses or ends it again. Nothing here allocates.

	// The IPE reprocess kind's session: the stored one, or one the kind
	// opened and a new image configuration replaced without ending (the
	// platform still holds it). True when it was one.
	auto releasedByIPEKind = [](PostprocHandle handle) {
		std::lock_guard<rp::KindMutex> state(IPEReprocClient::sStateMutex);
		bool open = IPEReprocClient::ForgetOpenSession(handle);
		if (!open && handle != IPEReprocClient::sPostprocHandle)
			return false;
		PostprocAdapter::GetInstance().EndSession(handle);
		ClearStoredHandle<IPEReprocClient>();
		return true;
	};
	// The ML AWB kind's: the stored one, or any handle given under its name.
	// Held while no ML AWB request is between opening and ending its session.
	auto releasedByMLAWBKind = [](PostprocHandle handle, bool underItsName) {
		std::lock_guard<rp::KindMutex> state(MLAWBClient::sStateMutex);
		if (!underItsName && handle != MLAWBClient::sPostprocHandle)
			return false;
		PostprocAdapter::GetInstance().EndSession(handle);
		ClearStoredHandle<MLAWBClient>();
		return true;
	};
	if (releasedByIPEKind(handle) || releasedByMLAWBKind(handle, name == "MLAWBClient"))
		return;
	// Under the IPE kind's name, a handle the kind neither stores nor has
	// open was already ended when a new image configuration replaced it;
	// ending it again would hand the engine a destroyed session.
	if (name == "IPEClient")
		return;

	// The other named kinds keep no process-wide handle; their setters are
	// called as the release has always called them.
	using Forget = void (*)();
	struct Kind {
		const char* name;
		Forget forget;
	};
	static const Kind kKinds[] = {
		{ "JpegClient", ClearStoredHandle<JpegClient> },
		{ "Rawunpack", ClearStoredHandle<RawUnpackClient> },
		{ "Raw2Jpeg", ClearStoredHandle<Raw2JpegClient> },
		{ "IPEReprocMultipleInstance", ClearStoredHandle<IPEReprocMultipleInstanceClient> },
	};
	PostprocAdapter::GetInstance().EndSession(handle);
	for (const Kind& kind : kKinds) {
		if (name == kind.name) {
			kind.forget();
			return;
		}
	}
}
