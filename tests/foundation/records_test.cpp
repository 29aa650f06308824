// What the engine reads of a freshly built request, and the tables that
// every client shares. The layout itself is checked at compile time.
#include <gtest/gtest.h>

#include <cstring>

#include "PostprocRecords.h"
#include "ZeroFill.h"

namespace {

// Checks the bytes of request records, the split of a result and the lookup tables by type.
// AllZero scans from the first offset up to, but not including, the second. Both record tests fill
// the memory with nonzero bytes first, so a zero found afterwards was written by the constructor
// or by ZeroFill.
bool AllZero(const uint8_t* bytes, size_t from, size_t to)
{
	for (size_t i = from; i < to; i++)
		if (bytes[i] != 0)
			return false;
	return true;
}

TEST(RecordsTest, NewRequestIsZeroOutsideItsObjects)
{
	// Dirty the storage first, so that zeros come from construction.
	alignas(PostprocProcessParams) uint8_t storage[sizeof(PostprocProcessParams)];
	std::memset(storage, 0xa5, sizeof(storage));
	// Placement new builds the request in the dirtied storage; freshly allocated memory might
	// happen to be zero already and hide a field left unset.
	auto* params = new (storage) PostprocProcessParams();
	const size_t cbAt = offsetof(PostprocProcessParams, cb);
	// The scans leave out what lies before reserved48 and the bytes of cb, whose empty state need
	// not be all zeros. Those objects are asked whether they are empty instead.
	EXPECT_TRUE(AllZero(storage, offsetof(PostprocProcessParams, reserved48), cbAt));
	EXPECT_TRUE(AllZero(storage, cbAt + sizeof(params->cb), sizeof(storage)));
	EXPECT_FALSE(params->cb);
	EXPECT_TRUE(params->inputBuffers.empty());
	// The storage is a plain array, so nothing else would run the destructor.
	params->~PostprocProcessParams();
}

TEST(RecordsTest, ZeroFillClearsPlainRecords)
{
	PostprocSessionParams session;
	std::memset(&session, 0xff, sizeof(session));
	ZeroFill(session);
	EXPECT_TRUE(AllZero(reinterpret_cast<uint8_t*>(&session), 0, sizeof(session)));
}

TEST(RecordsTest, ResultHalves)
{
	// The status sits in the upper 32 bits and the value in the lower 32. The value has its top
	// bit set, so a sign extension would spill into the 7.
	PostprocResult result = (PostprocResult{ 7 } << 32) | 0xfffffff0u;
	EXPECT_EQ(PostprocResultStatus(result), 7u);
	EXPECT_EQ(PostprocResultValue(result), 0xfffffff0u);
}

TEST(RecordsTest, RawTypeTables)
{
	struct Case {
		int32_t rawType;
		int32_t format;
		int32_t bpp;
	};
	for (const Case& c :
	     { Case{ 0, 32, 0 }, Case{ 1, 32, 12 }, Case{ 2, 32, 14 }, Case{ 30, 38, 0 },
	       Case{ 33, 32, 16 }, Case{ 29, 37, 0 }, Case{ 31, 37, 0 }, Case{ -1, 37, 0 } }) {
		EXPECT_EQ(RawInputFormat(c.rawType), c.format) << c.rawType;
		EXPECT_EQ(GivenRawBppType(c.rawType), c.bpp) << c.rawType;
	}
	EXPECT_EQ(YuvEngineFormat(0x20), 54);
	EXPECT_EQ(YuvEngineFormat(0x21), 265);
	EXPECT_EQ(YuvEngineFormat(0), 265);
}

TEST(RecordsTest, PrivateBlockSizes)
{
	// The index is the type: type 1 has 28 bytes, type 4 has none.
	const size_t expected[] = { 1, 28, 12, 12, 0, 4, 4, 12, 8, 0, 0 };
	for (int32_t type = 0; type <= 10; type++)
		EXPECT_EQ(PrivateBlockSize(type), expected[type]) << type;
}

} // namespace
