#include "AsyncRequestCore.h"

#include <cstdlib>
#include <cstring>

#include <cutils/properties.h>
#include <securec.h>

#include "NativeHandleLookup.h"
#include "ResourcepoolUtils.h"
#include "ZeroFill.h"

namespace rp {

namespace {

// The name every client gives the lookup for its output buffers.
constexpr const char* kOutputLookupName = "Unknow";

PostprocBuffer BufferEntry(int32_t format, int32_t width, int32_t height)
{
	PostprocBuffer entry;
	ZeroFill(entry);
	entry.format = format;
	entry.width = width;
	entry.height = height;
	return entry;
}

} // namespace

std::shared_ptr<PostprocProcessParams> NewRequestRecord()
{
	// Value-initialised: zeroed as a whole, then constructed.
	return std::make_shared<PostprocProcessParams>();
}

PostprocSessionParams DescribeSession(int32_t sessionType, int32_t srcFormat, int32_t srcWidth,
				      int32_t srcHeight, int32_t dstFormat, int32_t dstWidth,
				      int32_t dstHeight)
{
	PostprocSessionParams session;
	ZeroFill(session);
	session.sessionType = sessionType;
	session.srcFormat = srcFormat;
	session.srcWidth = srcWidth;
	session.srcHeight = srcHeight;
	session.dstFormat = dstFormat;
	session.dstWidth = dstWidth;
	session.dstHeight = dstHeight;
	return session;
}

PostprocBuffer LookedUpInput(int32_t format, int32_t width, int32_t height, void* addr,
			     const char* who)
{
	PostprocBuffer entry = BufferEntry(format, width, height);
	ClientParams params{ &entry.handleInfo0, &entry.handleInfo1, &entry.phHandle };
	ZoZoviru::CameraBufferGrallocMgr::GetNativeHandle(addr, params, who);
	return entry;
}

PostprocBuffer LookedUpOutput(int32_t format, int32_t width, int32_t height, void* addr)
{
	PostprocBuffer entry = BufferEntry(format, width, height);
	entry.phHandle = ZoZoviru::CameraBufferGrallocMgr::GetNativeHandle(addr, kOutputLookupName);
	return entry;
}

void CopyCallerPassThrough(PostprocProcessParams& record, uint8_t flag, const void* block24,
			   uint32_t mode)
{
	const auto* block = static_cast<const uint8_t*>(block24);
	record.auxFlag = flag;
	std::memcpy(record.auxBlock, block, sizeof(record.auxBlock));
	std::memcpy(record.auxPair, block + sizeof(record.auxBlock), sizeof(record.auxPair));
	record.sourceTag = static_cast<uint8_t>(mode & 0xffu);
}

int32_t ReadNumericDumpSwitch()
{
	char value[PROPERTY_VALUE_MAX];
	memset_s(value, sizeof(value), 0, sizeof(value));
	property_get(ResourcepoolUtils::kDumpProperty, value, "0");
	return static_cast<int32_t>(static_cast<uint32_t>(strtoul(value, nullptr, 0)));
}

int32_t ReadBooleanDumpSwitch()
{
	return property_get_bool(ResourcepoolUtils::kDumpProperty, 0) ? 1 : 0;
}

} // namespace rp
