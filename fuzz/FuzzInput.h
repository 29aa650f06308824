// Reads a fuzzer's input from the front as little-endian values, so that
// a seed is a plain sequence of packed fields (fuzz/corpus/make_seeds.py
// writes them that way). Past the end every read gives zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rpfuzz {

class FuzzInput
{
public:
	FuzzInput(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

	size_t Remaining() const { return mSize - mPos; }
	bool Empty() const { return mPos >= mSize; }

	uint8_t U8() { return static_cast<uint8_t>(Read(1)); }
	uint16_t U16() { return static_cast<uint16_t>(Read(2)); }
	uint32_t U32() { return static_cast<uint32_t>(Read(4)); }
	int32_t I32() { return static_cast<int32_t>(U32()); }
	uint64_t U64() { return Read(8); }
	bool Bool() { return U8() & 1; }

	// `size` bytes into `out`; what the input lacks is zero.
	void Bytes(void* out, size_t size)
	{
		std::memset(out, 0, size);
		size_t n = size < Remaining() ? size : Remaining();
		if (n)
			std::memcpy(out, mData + mPos, n);
		mPos += n;
	}

	template <typename T, size_t N>
	const T& Pick(const T (&table)[N])
	{
		return table[U8() % N];
	}

private:
	uint64_t Read(size_t bytes)
	{
		uint64_t value = 0;
		for (size_t i = 0; i < bytes && mPos < mSize; ++i)
			value |= uint64_t{ mData[mPos++] } << (8 * i);
		return value;
	}

	const uint8_t* mData;
	size_t mSize;
	size_t mPos = 0;
};

} // namespace rpfuzz
