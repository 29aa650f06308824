// The engine's own log lines: one error line per refused or failed
// request, under the engine's tag.
#pragma once

#include <string>

#include "Refusal.h"

namespace refengine {

constexpr const char* kLogTag = "refengine";

// Logs `refusal`'s line, with kStillCompletesSuffix when the request's
// completion runs all the same. Throws nothing: without memory for the
// line it logs the reason's template.
void LogRefusal(const Refusal& refusal, bool stillCompletes) noexcept;

// A line of the engine's own that is no refusal (a caller's completion
// that threw on an engine thread).
void LogError(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

} // namespace refengine
