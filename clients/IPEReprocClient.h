// Log catalogue of the IPE reprocess client: its tag and the fixed line
// numbers that device logs show. The class is in the public header.
#pragma once

#include "IPEReprocRequest.h"
#include "resourcepool/IPEReprocClient.h"

namespace ipereproc {

constexpr const char* kTag = "ipereproc";

constexpr rp::IPEReprocLines kRequestLines = {
	kTag,
	49,  // "Process": source values
	51,  // "Process": destination values
	210, // "CheckParams": source values
	212, // "CheckParams": destination values
	54,  // "Process": "info param invalid"
};

constexpr int kLineCreateFailed = 96; // "Process": "create postproc handle failed"

} // namespace ipereproc
