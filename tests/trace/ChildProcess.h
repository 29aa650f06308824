// Runs a case's recording in a child process of its own (a process records
// one trace), which exits normally so that the exit-time write runs.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace tracetest {

// Runs `body` in a forked child that exits with 0 when it returns true.
// True only when it did: false when it returned false, crashed, or was
// still running after `seconds` (an alarm ends it, so that a write that
// blocks for ever fails the case instead of hanging the suite). The
// child's standard error goes to `stderrPath` when one is given.
inline bool InChild(const std::function<bool()>& body, unsigned seconds = 60,
		    const std::string& stderrPath = std::string())
{
	std::fflush(nullptr);
	pid_t child = fork();
	if (child == 0) {
		alarm(seconds);
		if (!stderrPath.empty()) {
			int fd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
				      0644);
			if (fd < 0 || dup2(fd, STDERR_FILENO) < 0)
				_exit(2);
			close(fd);
		}
		std::exit(body() ? 0 : 1);
	}
	int status = 0;
	if (child < 0 || waitpid(child, &status, 0) != child)
		return false;
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace tracetest
