#include "platform/rtl/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/rtl/datetime.h"

namespace {

bool StatOf(const String& path, struct stat& st) { return !path.empty() && ::stat(path.c_str(), &st) == 0; }

// The index just past the last delimiter, 0 when there is none.
std::size_t NameStart(const String& fileName) {
  const auto p = fileName.rfind(PathDelim);
  return p == String::npos ? 0 : p + 1;
}

// The index of the extension's ".", or npos.
std::size_t ExtensionStart(const String& fileName) {
  const auto dot = fileName.rfind('.');
  return dot == String::npos || dot < NameStart(fileName) ? String::npos : dot;
}

}  // namespace

bool FileExists(const String& FileName) {
  struct stat st {};
  return StatOf(FileName, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const String& Directory) {
  struct stat st {};
  return StatOf(Directory, st) && S_ISDIR(st.st_mode);
}

bool FileAge(const String& FileName, TDateTime& FileDateTime) {
  struct stat st {};
  if (!StatOf(FileName, st)) return false;
  FileDateTime = UnixToLocalDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return true;
}

String ExtractFilePath(const String& FileName) { return FileName.substr(0, NameStart(FileName)); }

String ExtractFileDir(const String& FileName) {
  const String path = ExtractFilePath(FileName);
  return path.size() > 1 ? path.substr(0, path.size() - 1) : path;
}

String ExtractFileName(const String& FileName) { return FileName.substr(NameStart(FileName)); }

String ExtractFileExt(const String& FileName) {
  const auto dot = ExtensionStart(FileName);
  return dot == String::npos ? String() : FileName.substr(dot);
}

String ChangeFileExt(const String& FileName, const String& Extension) {
  return FileName.substr(0, ExtensionStart(FileName)) + Extension;
}

String IncludeTrailingPathDelimiter(const String& Path) {
  return !Path.empty() && Path.back() == PathDelim ? Path : Path + PathDelim;
}

String ExcludeTrailingPathDelimiter(const String& Path) {
  return !Path.empty() && Path.back() == PathDelim ? Path.substr(0, Path.size() - 1) : Path;
}

bool ForceDirectories(const String& Dir) {
  if (Dir.empty()) return false;
  for (std::size_t next = 1; next != String::npos;) {
    next = Dir.find(PathDelim, next);
    const String part = Dir.substr(0, next);
    if (next != String::npos) ++next;
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return DirectoryExists(Dir);
}

bool DeleteFile(const String& FileName) { return ::unlink(FileName.c_str()) == 0; }
