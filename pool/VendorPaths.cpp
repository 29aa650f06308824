#include "VendorPaths.h"

#include "BuildConfig.h"

namespace rp {

// A variant built for another vendor directory (the host reference engine's)
// says so when this file is compiled for it.
#if defined(RP_VARIANT_VENDOR_LIB_DIR)
const char kEngineLibPath[] = RP_VARIANT_VENDOR_LIB_DIR "/libcamerapostproc.so";
const char kAdaptLibPath[] = RP_VARIANT_VENDOR_LIB_DIR "/libcamx_adapt_plat.so";
#else
const char kEngineLibPath[] = RP_ENGINE_LIB_PATH;
const char kAdaptLibPath[] = RP_ADAPT_LIB_PATH;
#endif

} // namespace rp
