#include "StoredSession.h"

#include "Log.h"
#include "OutOfMemory.h"
#include "PostprocAdapter.h"

namespace rp {

void StoreHandedIn(const char* tag, SessionHolder& holder, PostprocHandle handle)
{
	if (!handle) {
		// Nothing is kept before the adapter exists; none is built (and no
		// engine loaded) for this.
		if (PostprocAdapter* adapter = PostprocAdapter::IfBuilt())
			adapter->Drop(holder);
		return;
	}
	switch (PostprocAdapter::GetInstance().HandIn(holder, handle)) {
	case SessionRegistry::HandedIn::Held:
		return;
	case SessionRegistry::HandedIn::MemoryRefused:
		LogOutOfMemory(tag, "SetPostprocHandle");
		return;
	case SessionRegistry::HandedIn::BeingEnded:
		RP_LOG(kLogError, tag, "SetPostprocHandle: session %p is being ended, not stored",
		       handle);
		return;
	}
}

} // namespace rp
