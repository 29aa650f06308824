#include "StoredSession.h"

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
	if (!PostprocAdapter::GetInstance().HandIn(holder, handle))
		LogOutOfMemory(tag, "SetPostprocHandle");
}

} // namespace rp
