// Zero-filled working array of one retrieval call, handed to the frame
// holder to write into, so that a caller's array is written only once the
// frame holder has reported success. Counts come from the caller: small
// ones stay on the stack, larger ones go to the heap, so a large count
// cannot overflow the stack of the calling thread.
#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>
#include <vector>

template <typename T, size_t kInlineEntries = 16>
class ScratchArray
{
public:
	ScratchArray() = default;
	ScratchArray(const ScratchArray&) = delete;
	ScratchArray& operator=(const ScratchArray&) = delete;

	// Room for `count` zero entries; false when the heap refused it.
	bool Allocate(size_t count)
	{
		if (count <= kInlineEntries) {
			mData = mInline;
			return true;
		}
		try {
			mHeap.assign(count, T{});
		} catch (const std::bad_alloc&) {
			return false;
		} catch (const std::length_error&) {
			return false;
		}
		mData = mHeap.data();
		return true;
	}

	T* data() { return mData; }
	T& operator[](size_t index) { return mData[index]; }

private:
	T mInline[kInlineEntries] = {};
	std::vector<T> mHeap;
	T* mData = nullptr;
};
