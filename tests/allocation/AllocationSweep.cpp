/*
 * Finds a path's allocation points by running it with a later allocation refused each time and
 * hands every status that comes back to the path's own checks. SweepAll runs this over a table and
 * compares each count with the least expected. The remaining helpers read the captured log and the
 * engine stub's records for those checks.
 */
#include "AllocationSweep.h"

#include <new>

#include "FailingAllocator.h"

namespace alloctest {
namespace {

constexpr size_t kMostPoints = 64; // far above any path's count

bool IsOutOfMemoryLine(const rptest::LogLine& line)
{
	const std::string suffix = ": out of memory";
	// The length is tested first because the subtraction below would wrap around for a message
	// shorter than the suffix.
	return line.message.size() >= suffix.size() &&
	       line.message.compare(line.message.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

void AllocationSweepTest::SetUp()
{
	enginestub::Reset();
}

void AllocationSweepTest::TearDown()
{
	enginestub::WaitForIdle();
	EXPECT_TRUE(enginestub::Violations().empty());
}

size_t AllocationSweepTest::Sweep(const SweepPath& path)
{
	for (size_t failAt = 1; failAt <= kMostPoints; failAt++) {
		SCOPED_TRACE(path.name + ", allocation " + std::to_string(failAt) + " refused");
		path.prepare();
		log.Clear();
		int status = 0;
		bool escaped = false;
		bool refused = false;
		{
			// Disarmed before the checks run: they may call the library again, and after a clean
			// run its next allocation could be the one refused.
			rptest::ArmedAllocator armed(failAt);
			try {
				status = path.call();
			} catch (const std::exception&) {
				escaped = true;
			}
			refused = rptest::FailingAllocator::Refused();
		}
		if (escaped) {
			ADD_FAILURE() << "an exception left the library";
			// No status came back, so the path's checks are skipped and the next point is tried.
			continue;
		}
		if (!refused) {
			path.afterCleanRun(status);
			// With three points, runs 1 to 3 are refused and run 4 is not: failAt is 4, the count
			// 3.
			return failAt - 1;
		}
		path.afterRefusal(status);
		// An ASSERT in a callback only leaves that callback, so the sweep has to stop itself here.
		if (::testing::Test::HasFatalFailure())
			return failAt;
	}
	ADD_FAILURE() << path.name << ": still allocating after " << kMostPoints << " points";
	return kMostPoints;
}

void AllocationSweepTest::SweepAll(const std::vector<SweepPath>& table)
{
	for (const SweepPath& path : table) {
		size_t points = Sweep(path);
		EXPECT_GE(points, path.expectedAtLeast) << path.name;
		RecordProperty(path.name, static_cast<int>(points));
		std::printf("  %-58s %zu allocation point(s)\n", path.name.c_str(), points);
	}
}

void AllocationSweepTest::ExpectOutOfMemoryLine(const std::string& tag, const std::string& function) const
{
	std::vector<rptest::LogLine> lines;
	for (const rptest::LogLine& line : log.Lines())
		if (IsOutOfMemoryLine(line))
			lines.push_back(line);
	std::vector<rptest::LogLine> expected = { { ANDROID_LOG_ERROR, tag,
						    function + ": out of memory" } };
	EXPECT_EQ(lines, expected);
}

void AllocationSweepTest::ExpectNoOutOfMemoryLine() const
{
	for (const rptest::LogLine& line : log.Lines())
		EXPECT_FALSE(IsOutOfMemoryLine(line)) << line;
}

std::vector<enginestub::Session> OpenSessions()
{
	std::vector<enginestub::Session> open;
	for (const enginestub::Session& session : enginestub::Sessions())
		if (!session.destroyed)
			open.push_back(session);
	return open;
}

void ExpectEveryCreatedSessionEnded()
{
	for (const enginestub::Session& session : enginestub::Sessions()) {
		EXPECT_TRUE(session.released) << "session " << session.id;
		EXPECT_TRUE(session.destroyed) << "session " << session.id;
	}
}

size_t CreateCalls()
{
	size_t n = 0;
	for (const enginestub::Call& call : enginestub::Calls())
		n += call.kind == enginestub::CallKind::Create;
	return n;
}

} // namespace alloctest
