#include "AsyncRequestCore.h"

namespace rp {

std::shared_ptr<PostprocProcessParams> NewRequestRecord()
{
	// Value-initialised: zeroed as a whole, then constructed.
	return std::make_shared<PostprocProcessParams>();
}

} // namespace rp
