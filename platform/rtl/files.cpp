#include "platform/rtl/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"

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

[[noreturn]] void RaiseSaveError(const String& fileName, int error) {
  throw EOSError("Cannot save file \"" + fileName + "\". " + std::strerror(error), error);
}

// The write side of a temporary file; a failing write raises at once with
// the system's reason, so that a full disk is not taken for a short packet.
class SaveStream : public TStream {
 public:
  SaveStream(int fd, const String& fileName) : fd_(fd), fileName_(fileName) {}
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void* Buffer, std::int64_t Count) override {
    const auto* in = static_cast<const std::uint8_t*>(Buffer);
    std::int64_t done = 0;
    while (done < Count) {
      const ssize_t n = ::write(fd_, in + done, static_cast<std::size_t>(Count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) RaiseSaveError(fileName_, n < 0 ? errno : ENOSPC);
      done += n;
    }
    return done;
  }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    return ::lseek(fd_, Offset, Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END);
  }
  void SetSize(std::int64_t NewSize) override {
    if (::ftruncate(fd_, NewSize) != 0) RaiseSaveError(fileName_, errno);
  }

 private:
  int fd_;
  const String& fileName_;
};

// What a save puts between the name of the file it replaces and the
// temporary file's process id and serial number: a marker no user picks, so
// that the clean-up of stale temporary files never meets a file of anyone
// else's.
constexpr std::string_view kTemporaryMarker = ".~qavsave.";

// The process id of a temporary file of `name` ("NAME.~qavsave.PID.N"), or 0
// when `entry` is not one.
pid_t TemporaryFileOwner(std::string_view entry, std::string_view name) {
  if (!entry.starts_with(name) || !entry.substr(name.size()).starts_with(kTemporaryMarker)) return 0;
  entry.remove_prefix(name.size() + kTemporaryMarker.size());
  const auto digits = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::size_t dot = entry.find('.');
  if (dot == std::string_view::npos || !digits(entry.substr(0, dot)) || !digits(entry.substr(dot + 1))) return 0;
  pid_t pid = 0;
  for (std::size_t i = 0; i < dot && pid < 100000000; ++i) pid = pid * 10 + (entry[i] - '0');
  return pid > 0 && pid < 100000000 ? pid : 0;
}

// The file a save replaces: a symbolic link is saved through to its target.
std::filesystem::path SaveTarget(const String& fileName) {
  std::error_code ec;
  std::filesystem::path target(fileName);
  if (std::filesystem::is_symlink(target, ec)) target = std::filesystem::weakly_canonical(target, ec);
  return target;
}

String FolderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path().string() : String(".");
}

void SyncFolder(const String& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) RaiseSaveError(folder, errno);
  // Some file systems cannot sync a folder (EINVAL); the rename stands there.
  const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  if (error != 0) RaiseSaveError(folder, error);
}

}  // namespace

void RemoveStaleSaveFiles(const String& FileName) {
  const std::filesystem::path target = SaveTarget(FileName);
  DIR* dir = ::opendir(FolderOf(target).c_str());
  if (!dir) return;
  const String name = target.filename().string();
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t owner = TemporaryFileOwner(entry->d_name, name);
    if (owner == 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

namespace {

// A temporary file's name beside `path` that RemoveStaleSaveFiles knows.
String TemporaryNameFor(const String& path) {
  static std::atomic<unsigned> serial{0};
  return path + String(kTemporaryMarker) + std::to_string(::getpid()) + "." + std::to_string(++serial);
}

// Creates the temporary file, with the permissions of the file it replaces
// when there is one; answers its descriptor.
int CreateTemporary(const String& temporary, const String& path, const String& FileName) {
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) RaiseSaveError(FileName, errno);
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    RaiseSaveError(FileName, error);
  }
  return fd;
}

// Renames the synced temporary file over `path` and syncs the folder; a
// failure so far (`error`) or of the rename removes the temporary and raises.
void Install(const String& temporary, const String& path, const String& folder, const String& FileName, int error) {
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    RaiseSaveError(FileName, error);
  }
  SyncFolder(folder);
}

}  // namespace

void SaveFileAtomically(const String& FileName, const std::function<void(TStream&)>& write) {
  const std::filesystem::path target = SaveTarget(FileName);
  const String path = target.string();
  RemoveStaleSaveFiles(FileName);
  const String temporary = TemporaryNameFor(path);
  const int fd = CreateTemporary(temporary, path, FileName);
  int error = 0;
  {
    ScopeGuard abandon([&] {
      ::close(fd);
      ::unlink(temporary.c_str());
    });
    SaveStream stream(fd, FileName);
    write(stream);
    if (::fsync(fd) != 0) error = errno;
    abandon.Dismiss();
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  Install(temporary, path, FolderOf(target), FileName, error);
}

void ReplaceFileAtomically(const String& FileName, const std::function<void(const String& temporary)>& make) {
  const std::filesystem::path target = SaveTarget(FileName);
  const String path = target.string();
  RemoveStaleSaveFiles(FileName);
  const String temporary = TemporaryNameFor(path);
  ::close(CreateTemporary(temporary, path, FileName));
  {
    ScopeGuard abandon([&] { ::unlink(temporary.c_str()); });
    make(temporary);
    abandon.Dismiss();
  }
  const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    if (::fsync(fd) != 0) error = errno;
    ::close(fd);
  }
  Install(temporary, path, FolderOf(target), FileName, error);
}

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
