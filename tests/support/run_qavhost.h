// Running the built qavhost as a user runs it, without a shell: its exit code
// and what it wrote to standard output and standard error; one run or many
// at once.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/rtl/text_types.h"
#include "tests/support/scratch_dir.h"

struct RunResult {
  int exitCode = -1;  // -1 when it did not start or did not exit by itself
  String out;
  String err;
};

// Starts the built qavhost with `args`, its output going to the files stdout
// and stderr in `dir`; `environment` ("NAME=value") adds to or replaces this
// process's variables. Answers the process, or -1 when it could not start.
inline pid_t StartQavhost(const std::filesystem::path& dir, std::vector<String> args,
                          const std::vector<String>& environment = {}) {
  args.insert(args.begin(), String(QAV_BINARY_DIR) + "/bin/qavhost");
  std::vector<char*> argv;
  for (String& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<String> env = environment;
  for (char** e = environ; *e; ++e) {
    const String entry = *e;
    const String name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const String& given : environment) replaced = replaced || given.rfind(name, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (String& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  const String out = (dir / "stdout").string(), err = (dir / "stderr").string();
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

// Waits for a qavhost that StartQavhost started with the same `dir`.
inline RunResult FinishQavhost(pid_t pid, const std::filesystem::path& dir) {
  RunResult r;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadWholeFile(dir / "stdout");
  r.err = ReadWholeFile(dir / "stderr");
  return r;
}

inline RunResult RunQavhost(const std::filesystem::path& dir, std::vector<String> args,
                            const std::vector<String>& environment = {}) {
  return FinishQavhost(StartQavhost(dir, std::move(args), environment), dir);
}

// One run in a folder of its own, removed after it.
inline RunResult RunQavhost(std::vector<String> args) {
  ScratchDir dir;
  return RunQavhost(dir.Path(), std::move(args));
}

// One run of qavhost, started at once, its output in the folder "run<number>"
// of `folder` (so that many runs may share one); Wait collects it.
class QavhostProcess {
 public:
  QavhostProcess(std::vector<String> args, const std::filesystem::path& folder, int number = 0)
      : dir_(folder / ("run" + std::to_string(number))) {
    std::filesystem::create_directories(dir_);
    pid_ = StartQavhost(dir_, std::move(args));
  }
  pid_t Pid() const { return pid_; }
  std::filesystem::path OutFile() const { return dir_ / "stdout"; }
  std::filesystem::path ErrFile() const { return dir_ / "stderr"; }

  RunResult Wait() {
    const pid_t pid = pid_;
    pid_ = -1;
    return FinishQavhost(pid, dir_);
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};
