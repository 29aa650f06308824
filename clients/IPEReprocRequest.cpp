/*
 * Vets an IPE reprocess request and turns it into the records the engine takes.
 * AcceptIPEReprocRequest has to come first, because the two builders use sizes, addresses and
 * metadata without testing them again. IPEReprocSession then describes the session and
 * FillIPEReprocRequest the request itself; both put formats through YuvEngineFormat, so the two
 * descriptions agree. Nothing is kept between calls: the record and the private block belong to
 * the caller.
 */
#include "IPEReprocRequest.h"

#include "Log.h"
#include "RequestBuilder.h"
#include "ZeroFill.h"

namespace rp {

namespace {

void LogIPEReprocRequest(const IPEReprocLines& lines, const IPEReprocInfo& info)
{
	// The source line labels srcBitType "dstBitType"; device logs say so.
	RP_LOG_AT(kLogInfo, lines.tag, "Process",
		  lines.processSrc, "srcWidth=%d, srcHeight=%d, srcStride=%d, srcAddr=%p, srcFormat=0x%x, dstBitType=%d",
		  info.srcWidth, info.srcHeight, info.srcStride, info.srcAddr, info.srcFormat,
		  info.srcBitType);
	RP_LOG_AT(kLogInfo, lines.tag, "Process", lines.processDst,
		  "dstWidth=%d, dstHeight=%d, dstStride=%d, dstAddr=%p, dstFormat=0x%x, "
		  "dstBitType=%d, "
		  "pCameraMetadata=%p",
		  info.dstWidth, info.dstHeight, info.dstStride, info.dstAddr, info.dstFormat,
		  info.dstBitType, info.pCameraMetadata);
}

bool CheckIPEReprocRequest(const IPEReprocLines& lines, const IPEReprocInfo& info)
{
	// One bad value fails the request: srcStride 0 with all else good gives false, and both value
	// lines are logged whichever side failed.
	bool valid = info.srcWidth >= 1 && info.srcHeight >= 1 && info.srcStride >= 1 &&
		     info.dstWidth >= 1 && info.dstHeight >= 1 && info.dstStride >= 1 &&
		     info.srcAddr && info.dstAddr && info.pCameraMetadata;
	if (valid)
		return true;

	RP_LOG_AT(kLogError, lines.tag, "CheckParams", lines.checkSrc,
		  "srcWidth=%d, srcHeight=%d, srcStride=%d, srcAddr=%p", info.srcWidth,
		  info.srcHeight, info.srcStride, info.srcAddr);
	RP_LOG_AT(kLogError, lines.tag, "CheckParams", lines.checkDst,
		  "dstWidth=%d, dstHeight=%d, dstStride=%d, dstAddr=%p, pCameraMetadata=%p",
		  info.dstWidth, info.dstHeight, info.dstStride, info.dstAddr, info.pCameraMetadata);
	RP_LOG_AT(kLogError, lines.tag, "Process", lines.processCheck, "info param invalid");
	return false;
}

} // namespace

bool AcceptIPEReprocRequest(const IPEReprocLines& lines, const IPEReprocInfo* info)
{
	if (!info) {
		RP_LOG(kLogError, lines.tag, "Process: no request given, refused");
		return false;
	}
	// Logged ahead of the check, so a refused request still leaves its formats in the log.
	LogIPEReprocRequest(lines, *info);
	return CheckIPEReprocRequest(lines, *info);
}

PostprocSessionParams IPEReprocSession(const IPEReprocInfo& info, int32_t sessionType)
{
	return SessionBetween(sessionType, info.pCameraMetadata, YuvEngineFormat(info.srcFormat),
			      info.srcWidth, info.srcHeight, YuvEngineFormat(info.dstFormat),
			      info.dstWidth, info.dstHeight);
}

// Appends to the entry lists, so the record must arrive with them empty; a second call on one
// record would leave two inputs and two outputs.
void FillIPEReprocRequest(const IPEReprocInfo& info, PostprocProcessParams& record,
			  IpeReprocPrivate& block)
{
	record.inputBuffers.push_back(LookedUpBuffer(YuvEngineFormat(info.srcFormat), info.srcWidth,
						     info.srcHeight, info.srcAddr, "IPEReproc"));
	record.outputBuffers.push_back(LookedUpOutput(YuvEngineFormat(info.dstFormat),
						      info.dstWidth, info.dstHeight, info.dstAddr));

	// Has to precede the three assignments, which it would otherwise wipe.
	ZeroFill(block);
	block.param0 = info.param0;
	block.param1 = info.param1;
	block.param2 = info.param2;

	record.pCameraMetadata = info.pCameraMetadata;
	CopyPassThrough(record, info.passThroughFlag, info.passThroughBlock, info.passThroughMode);
	// The record only points at the block, so the block must outlive the engine's use of
	// privateData.
	record.privateData = &block;
	record.requestValid = 1;
}

} // namespace rp
