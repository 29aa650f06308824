// The flip's row kernel levels that this machine runs, for the tests and
// the benchmark that go through every one of them.
#pragma once

#include <vector>

#include "flip/FlipMirrorRows.h"

namespace rptest {

// Plainest first: the last is the one the library chooses.
inline std::vector<const flipmirror::RowKernels*> RunnableKernels()
{
	size_t count = 0;
	const flipmirror::RowKernels* const* built = flipmirror::BuiltKernels(&count);
	std::vector<const flipmirror::RowKernels*> runnable;
	for (size_t i = 0; i < count; ++i)
		if (flipmirror::CpuRuns(*built[i]))
			runnable.push_back(built[i]);
	return runnable;
}

} // namespace rptest
