// ScratchDir: a folder of a test's own for the files it writes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/rtl/text_types.h"

// Made with mkdtemp in the temporary folder, so that no two tests and no two
// runs share it; removed with everything in it when the ScratchDir goes.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qav-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder in " + pattern);
    // The temporary folder may be reached through a link; tests compare the real path.
    path_ = std::filesystem::canonical(pattern);
    name_ = path_.string();
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  const String& Name() const { return name_; }
  // The path of `name` inside the folder.
  String operator/(const String& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
  String name_;
};

// The bytes of a file; empty when there is none.
inline String ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Writes a file with `bytes`, making its folder first.
inline void WriteWholeFile(const std::filesystem::path& path, const String& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}
