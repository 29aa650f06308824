// Records as a client hands them to the engine, built the way a test
// states what it expects: every byte a client does not set is zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "PostprocRecords.h"

namespace rptest {

template <typename Record>
std::vector<uint8_t> BytesOf(const Record& record)
{
	const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
	return std::vector<uint8_t>(bytes, bytes + sizeof(record));
}

// One side of a session: the engine format and the picture size.
struct SessionImage {
	int32_t format;
	int32_t width;
	int32_t height;
};

inline PostprocSessionParams SessionRecord(int32_t sessionType, SessionImage src, SessionImage dst,
					   void* metadata = nullptr)
{
	PostprocSessionParams session;
	std::memset(&session, 0, sizeof(session));
	session.pCameraMetadata = metadata;
	session.sessionType = sessionType;
	session.srcFormat = src.format;
	session.srcWidth = src.width;
	session.srcHeight = src.height;
	session.dstFormat = dst.format;
	session.dstWidth = dst.width;
	session.dstHeight = dst.height;
	return session;
}

// A request record's bytes as a test compares them: the buffer lists and
// cb blanked (the engine stand-in keeps their contents apart), and
// privateData too, since it points into the submitting call's stack.
inline std::vector<uint8_t> ComparableRecord(std::vector<uint8_t> bytes)
{
	std::memset(bytes.data(), 0, offsetof(PostprocProcessParams, reserved48));
	std::memset(bytes.data() + offsetof(PostprocProcessParams, cb), 0,
		    sizeof(PostprocProcessParams::cb));
	std::memset(bytes.data() + offsetof(PostprocProcessParams, privateData), 0, sizeof(void*));
	return bytes;
}

// The 24 pass-through bytes 1, 2, ... 24, as a caller would fill them.
template <typename Block>
void FillPassThrough(Block& block)
{
	auto* bytes = reinterpret_cast<uint8_t*>(&block);
	for (size_t i = 0; i < sizeof(block); i++)
		bytes[i] = static_cast<uint8_t>(i + 1);
}

// A buffer entry as the clients build it.
inline PostprocBuffer Entry(int32_t format, int32_t width, int32_t height, const void* handle,
			    uint64_t info0 = 0, uint64_t info1 = 0)
{
	PostprocBuffer entry;
	std::memset(&entry, 0, sizeof(entry));
	entry.format = format;
	entry.width = width;
	entry.height = height;
	entry.phHandle = const_cast<void*>(handle);
	entry.handleInfo0 = info0;
	entry.handleInfo1 = info1;
	return entry;
}

} // namespace rptest
