// Helpers that let a client write the image it is about to process to a
// time-stamped file, for debugging.
#pragma once

#include <cstdint>
#include <string>

namespace ResourcepoolUtils {

// The property that switches dumping on, read by the clients' Init.
constexpr const char* kDumpProperty = "vendor.camera.resourcepool.dump";

// The dump switch read as text and parsed as an unsigned number in any base
// strtoul knows, cut to 32 bits (RAW unpack, RAW to JPEG).
int32_t ReadNumericDumpSwitch();
// The dump switch read as a boolean: 1 or 0 (the other clients).
int32_t ReadBooleanDumpSwitch();

// "<dump dir>resourcepool_<name>_YYYYMMDD_HHMMSSuuuuuu", cut at 255
// characters; empty when the time cannot be read. `name` is copied as it is.
std::string getBasicDumpStr(std::string name);

// Writes `size` bytes of `buff` to `fileName`, replacing it. 0 or -1.
int saveBuffToFile(const char* fileName, const void* buff, uint32_t size);

} // namespace ResourcepoolUtils
