// Where the engine and the adaptation library are loaded from. The one
// translation unit that defines them is compiled once per library variant;
// the product's variant names the target's vendor directory.
#pragma once

namespace rp {

extern const char kEngineLibPath[];
extern const char kAdaptLibPath[];

} // namespace rp
