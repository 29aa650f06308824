/*
 * Holds one constant table row for each session type and looks rows up by type, so that a
 * session's rules are read from data. The four flags in a row are positional, in the order
 * oneOutput, needsMetadata, demosaic, asynchronous; RAW to JPEG, for example, sets all but
 * needsMetadata.
 */
#include "Contract.h"

#include "PostprocRecords.h"

namespace refengine {
namespace {

// The IPE reprocess, ML AWB and IPE streaming requests carry the camera
// metadata of their frame (their clients refuse a request without it).
const SessionContract kContracts[] = {
	{ kSessionJpegEncode, "JPEG encode", InputKind::Yuv, OutputKind::Jpeg, true, false, false,
	  false },
	{ kSessionBayerToYuv, "Bayer to YUV", InputKind::Bayer, OutputKind::Yuv, false, false, true,
	  false },
	{ kSessionRawUnpack, "RAW unpack", InputKind::Bayer, OutputKind::Unpacked, true, false,
	  false, false },
	{ kSessionIpeReprocess, "IPE reprocess", InputKind::Yuv, OutputKind::Yuv, false, true,
	  false, false },
	{ kSessionOfflineIfe, "offline IFE", InputKind::Bayer, OutputKind::Yuv, false, false, true,
	  true },
	{ kSessionIpeStreaming, "IPE streaming", InputKind::Yuv, OutputKind::Yuv, false, true,
	  false, true },
	{ kSessionIpeStreamingMode, "IPE streaming mode", InputKind::Yuv, OutputKind::Yuv, false,
	  true, false, true },
	{ kSessionRawUnpackWithCompletion, "RAW unpack with completion", InputKind::Bayer,
	  OutputKind::Unpacked, true, false, false, true },
	{ kSessionRawToJpeg, "RAW to JPEG", InputKind::Bayer, OutputKind::Jpeg, true, false, true, true },
	{ kSessionMlAwb, "ML AWB", InputKind::Yuv, OutputKind::Yuv, false, true, false, false },
};

} // namespace

// Searches by the sessionType field, so the order of the rows does not matter. The result points
// into the static table: it stays valid for the life of the process and is not the caller's to
// free. A type without a row gives null.
const SessionContract* ContractOf(int32_t sessionType)
{
	for (const SessionContract& contract : kContracts)
		if (contract.sessionType == sessionType)
			return &contract;
	return nullptr;
}

std::string RequestName(const SessionContract& contract, int32_t frameNum)
{
	return std::string(contract.name) + " frame " + std::to_string(frameNum);
}

} // namespace refengine
