// What the viewer's tests need beside running qavhost
// (tests/support/run_qavhost.h): a module folder with changed notes, and the
// port a `qavhost serve` listens on.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/run_qavhost.h"
#include "tests/support/scratch_dir.h"

namespace qavtest {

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

// The port a `qavhost serve` printed in its first line of output to `out`;
// 0 when none came within 30 s.
inline int WaitForPort(const std::filesystem::path& out) {
  for (int i = 0; i < 600; ++i) {
    std::smatch match;
    const std::string text = ReadWholeFile(out);
    if (std::regex_search(text, match, std::regex(R"(http://[^ ]*:(\d+)/)"))) return std::stoi(match[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

}  // namespace qavtest
