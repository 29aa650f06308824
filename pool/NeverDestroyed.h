// An object that is built once and never destroyed: a library loaded by
// others cannot choose when its statics die, and a call from another
// library's static destructor, or after main has returned, must still find
// what it uses. Holding one adds nothing to the exit-time destructors.
#pragma once

#include <new>
#include <utility>

namespace rp {

template <typename T>
class NeverDestroyed
{
public:
	template <typename... Args>
	explicit NeverDestroyed(Args&&... args)
	{
		new (mStorage) T(std::forward<Args>(args)...);
	}
	NeverDestroyed(const NeverDestroyed&) = delete;
	NeverDestroyed& operator=(const NeverDestroyed&) = delete;

	T& get() { return *std::launder(reinterpret_cast<T*>(mStorage)); }
	const T& get() const { return *std::launder(reinterpret_cast<const T*>(mStorage)); }

private:
	alignas(T) unsigned char mStorage[sizeof(T)];
};

} // namespace rp
