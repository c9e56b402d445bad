// A step run in a child process under a file-size limit: a write past the
// limit fails (EFBIG) part of the way through, as on a full disk, while the
// test keeps its own limits.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>

// The exit code of a child that runs `step` with files limited to `bytes`
// (SIGXFSZ ignored, so that the write fails instead of the process), or -1
// when there was no child or it did not exit. The step catches what it
// throws and answers the code.
inline int ExitCodeUnderFileSizeLimit(std::size_t bytes, const std::function<int()>& step) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(step());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
