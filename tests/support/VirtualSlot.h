// The virtual table slot of a virtual member function, read from the
// Itanium C++ ABI encoding of a pointer to it: what a caller compiled
// against the headers will call through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rptest {

// -1 when the member is not virtual.
template <typename Member>
long SlotOf(Member member)
{
	struct Encoded {
		uintptr_t ptr;
		ptrdiff_t adj;
	};
	static_assert(sizeof(Member) == sizeof(Encoded), "Itanium member function pointer");
	Encoded encoded;
	std::memcpy(&encoded, &member, sizeof(encoded));
#if defined(__aarch64__) || defined(__arm__)
	// Arm keeps the virtual bit in the adjustment.
	if ((encoded.adj & 1) == 0)
		return -1;
	return static_cast<long>(encoded.ptr / sizeof(void*));
#else
	if ((encoded.ptr & 1) == 0)
		return -1;
	return static_cast<long>((encoded.ptr - 1) / sizeof(void*));
#endif
}

} // namespace rptest
