// A trace point's name built on the stack: text and decimal numbers
// appended into a fixed buffer, cut where it is full. Takes no heap and no
// lock, so that a traced request allocates no more than an untraced one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rp {

class TraceName
{
public:
	static constexpr size_t kCapacity = 64;

	TraceName() { mText[0] = '\0'; }

	TraceName& Add(const char* text)
	{
		while (text && *text && mLength + 1 < kCapacity)
			mText[mLength++] = *text++;
		mText[mLength] = '\0';
		return *this;
	}

	TraceName& Add(int64_t value)
	{
		char digits[20];
		size_t count = 0;
		uint64_t magnitude =
			value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
		do {
			digits[count++] = static_cast<char>('0' + magnitude % 10);
			magnitude /= 10;
		} while (magnitude != 0);
		if (value < 0)
			Add("-");
		while (count > 0 && mLength + 1 < kCapacity)
			mText[mLength++] = digits[--count];
		mText[mLength] = '\0';
		return *this;
	}

	const char* Text() const { return mText; }

private:
	char mText[kCapacity];
	size_t mLength = 0;
};

} // namespace rp
