// The parent project's caller: it compiles against the installed headers'
// names and links the library target of the subproject.
#include <cstdio>

#include "resourcepool/ResourcePool.h"

int main()
{
	std::printf("pool at %p\n", static_cast<void*>(GetResourcePool()));
	return 0;
}
