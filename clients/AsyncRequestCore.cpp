#include "AsyncRequestCore.h"

#include <cstdlib>

#include <cutils/properties.h>
#include <securec.h>

#include "ResourcepoolUtils.h"

namespace rp {

std::shared_ptr<PostprocProcessParams> NewRequestRecord()
{
	// Value-initialised: zeroed as a whole, then constructed.
	return std::make_shared<PostprocProcessParams>();
}

int32_t ReadNumericDumpSwitch()
{
	char value[PROPERTY_VALUE_MAX];
	memset_s(value, sizeof(value), 0, sizeof(value));
	property_get(ResourcepoolUtils::kDumpProperty, value, "0");
	return static_cast<int32_t>(static_cast<uint32_t>(strtoul(value, nullptr, 0)));
}

int32_t ReadBooleanDumpSwitch()
{
	return property_get_bool(ResourcepoolUtils::kDumpProperty, 0) ? 1 : 0;
}

} // namespace rp
