// The reference engine's row kernel levels that this machine runs, for the
// tests and the benchmark that go through every one of them.
#pragma once

#include <vector>

#include "kernels/RowKernels.h"

namespace rptest {

// Plainest first: the last is the one the engine chooses.
inline std::vector<const refengine::kernels::EngineKernels*> RunnableEngineKernels()
{
	size_t count = 0;
	const refengine::kernels::EngineKernels* const* built =
		refengine::kernels::BuiltKernels(&count);
	std::vector<const refengine::kernels::EngineKernels*> runnable;
	for (size_t i = 0; i < count; ++i)
		if (refengine::kernels::CpuRuns(*built[i]))
			runnable.push_back(built[i]);
	return runnable;
}

} // namespace rptest
