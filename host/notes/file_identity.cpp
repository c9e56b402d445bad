#include "host/notes/file_identity.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

std::optional<String> FileIdentity(const String& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

String SourcesIdentity(const std::vector<String>& paths) {
  namespace fs = std::filesystem;
  String identity;
  for (const String& path : paths) {
    std::vector<String> files;
    std::error_code error;
    if (fs::is_directory(path, error)) {
      fs::recursive_directory_iterator it(path, error), end;
      for (; !error && it != end; it.increment(error)) {
        if (it->is_directory(error) && it->path().filename() == "__pycache__") it.disable_recursion_pending();
        else if (it->is_regular_file(error)) files.push_back(it->path().string());
      }
      std::sort(files.begin(), files.end());
    } else {
      files.push_back(path);
    }
    for (const String& file : files) identity += file + "=" + FileIdentity(file).value_or("missing") + "\n";
  }
  return identity;
}
