// Checks one request against its session type's contract and its buffers,
// and places its images: every entry is checked, and its buffer pinned,
// before any work starts, so a refused request writes nothing.
#pragma once

#include "Contract.h"
#include "Pipelines.h"
#include "Refusal.h"

namespace refengine {

// True when `request` may run: `*placed` holds its images and pins. Else
// `*refusal` says why, and nothing stays pinned.
bool CheckRequest(const Request& request, const SessionContract& contract, PlacedRequest* placed,
		  Refusal* refusal);

// "0x20203859" for a four-character code, "54" for the others.
std::string FormatCode(int32_t format);

// "0x7f12ab00".
std::string PointerText(const void* pointer);

} // namespace refengine
