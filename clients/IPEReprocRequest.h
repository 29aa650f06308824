// What both IPE reprocess clients do alike with an IPEReprocInfo: its log
// lines, its check and the records built from it. The lines and tags
// differ per client and are passed in from each client's log catalogue.
#pragma once

#include "PostprocRecords.h"
#include "resourcepool/IPEReprocClient.h"

namespace rp {

// Fixed line numbers of one client's request log and check lines.
struct IPEReprocLines {
	const char* tag;
	int processSrc;   // "Process": source values
	int processDst;   // "Process": destination values
	int checkSrc;     // "CheckParams": source values
	int checkDst;     // "CheckParams": destination values
	int processCheck; // "Process": "info param invalid"
};

// What both clients' Process does first: refuses a missing request, logs
// the request's two info lines, then checks it (sizes and strides at least
// 1, buffers and metadata present; three error lines when not). True when
// the request may go on.
bool AcceptIPEReprocRequest(const IPEReprocLines& lines, const IPEReprocInfo* info);

// The session (or query) description of the request.
PostprocSessionParams IPEReprocSession(const IPEReprocInfo& info, int32_t sessionType);

// The entries, private block and pass-through fields both clients send;
// frame number and tail fields are each client's own.
void FillIPEReprocRequest(const IPEReprocInfo& info, PostprocProcessParams& record,
			  IpeReprocPrivate& block);

} // namespace rp
