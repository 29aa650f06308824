// The sweep over one operation's allocation points: the operation runs
// with its first, second, ... counted allocation refused, from fresh state
// each time, until a run makes no refusal. After each refused run the
// state is checked as a caller would see it; an exception that leaves the
// library fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "enginestub/EngineStub.h"

namespace alloctest {

// One path of a family's table.
struct SweepPath {
	std::string name;
	// Fresh state before each run (not armed).
	std::function<void()> prepare;
	// The operation under test, run armed; its status.
	std::function<int()> call;
	// The caller's view after a refused allocation, and after the run that
	// refused nothing (both unarmed, the log holding the call's lines only).
	std::function<void(int status)> afterRefusal;
	std::function<void(int status)> afterCleanRun;
	// Points at least this many must be found (0: any number).
	size_t expectedAtLeast = 0;
};

class AllocationSweepTest : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;

	// Sweeps every path of the table; reports each path's point count.
	void SweepAll(const std::vector<SweepPath>& table);
	// The number of allocation points of one path.
	size_t Sweep(const SweepPath& path);

	// Exactly one line "<function>: out of memory" at error level with
	// `tag`, and no other out-of-memory line.
	void ExpectOutOfMemoryLine(const std::string& tag, const std::string& function) const;
	// No out-of-memory line at all.
	void ExpectNoOutOfMemoryLine() const;

	rptest::LogCapture log;
};

// Engine sessions that are not destroyed yet.
std::vector<enginestub::Session> OpenSessions();
// Every session ended the engine's way: released, then destroyed (a
// destroy without release is a stand-in violation).
void ExpectEveryCreatedSessionEnded();
size_t CreateCalls();

} // namespace alloctest
