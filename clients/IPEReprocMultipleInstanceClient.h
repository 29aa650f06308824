// Log catalogue of the IPE reprocess multi-instance client. The class is
// in the public header.
#pragma once

#include "IPEReprocRequest.h"
#include "resourcepool/IPEReprocMultipleInstanceClient.h"

namespace ipereprocmulti {

constexpr const char* kTag = "IPEReprocMultipleInstance";

constexpr rp::IPEReprocLines kRequestLines = {
	kTag,
	42,  // "Process": source values
	44,  // "Process": destination values
	158, // "CheckParams": source values
	160, // "CheckParams": destination values
	47,  // "Process": "info param invalid"
};

// "Process": "create postproc handle failed"; this kind's own number.
constexpr int kLineCreateFailed = 59;

} // namespace ipereprocmulti
