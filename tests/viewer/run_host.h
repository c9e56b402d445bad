// qavhost run as a user runs it, from the viewer's tests: started without a
// shell, its output caught in files of the test's own folder, and waited
// for, one run or many at once.
#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qavtest {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A folder of the test's own, removed with it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qav-viewer-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A module folder in `root` with the built module and scripts and a copy of
// the sample database, changed by the SQL statements `sql`; empty when they
// fail.
inline std::filesystem::path ModuleWithNotes(const std::filesystem::path& root, const std::string& sql) {
  std::filesystem::path module = root / "module";
  std::filesystem::create_directories(module);
  std::filesystem::create_symlink(QAV_MODULE_DIR "/VornTNVED.so", module / "VornTNVED.so");
  std::filesystem::create_directory_symlink(QAV_MODULE_DIR "/plib", module / "plib");
  std::filesystem::copy_file(QAV_MODULE_DIR "/vorn.db3", module / "vorn.db3");
  sqlite3* db = nullptr;
  sqlite3_open((module / "vorn.db3").c_str(), &db);
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) module.clear();
  sqlite3_free(error);
  sqlite3_close(db);
  return module;
}

struct HostRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// One run of qavhost, started at once; Wait collects it.
class HostProcess {
 public:
  HostProcess(const std::vector<std::string>& args, const std::filesystem::path& folder, int number = 0)
      : out_(folder / ("out" + std::to_string(number))), err_(folder / ("err" + std::to_string(number))) {
    std::vector<std::string> argv = {QAV_BINARY_DIR "/bin/qavhost"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, pointers[0], &files, nullptr, pointers.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  pid_t Pid() const { return pid_; }
  const std::filesystem::path& OutFile() const { return out_; }

  HostRun Wait() {
    HostRun run;
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    pid_ = -1;
    run.out = ReadFile(out_);
    run.err = ReadFile(err_);
    return run;
  }

 private:
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
};

// The port a `qavhost serve` printed in its first line of output to `out`;
// 0 when none came within 30 s.
inline int WaitForPort(const std::filesystem::path& out) {
  for (int i = 0; i < 600; ++i) {
    std::smatch match;
    const std::string text = ReadFile(out);
    if (std::regex_search(text, match, std::regex(R"(http://[^ ]*:(\d+)/)"))) return std::stoi(match[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

inline HostRun RunHost(const std::vector<std::string>& args) {
  TempFolder folder;
  return HostProcess(args, folder.Path()).Wait();
}

}  // namespace qavtest
