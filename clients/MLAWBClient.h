// Log catalogue of the ML AWB client. The class is in the public header.
#pragma once

#include "resourcepool/MLAWBClient.h"

namespace mlawb {

constexpr const char* kTag = "mlawbClient";

constexpr int kLineProcessSrc = 49;   // "Process": source values
constexpr int kLineProcessDst = 51;   // "Process": destination values
constexpr int kLineCheckSrc = 173;    // "CheckParams": source values
constexpr int kLineCheckDst = 175;    // "CheckParams": destination values
constexpr int kLineProcessCheck = 54; // "Process": "info param invalid"
constexpr int kLineCreateFailed = 64; // "Process": "create postproc handle failed"

} // namespace mlawb
