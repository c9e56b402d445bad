#include "platform/rtl/modules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/rtl/files.h"

namespace {

// The file mapped at `address`, from the kernel's list of the process's
// mappings; empty when nothing file-backed is mapped there.
String MappedFile(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  String line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    String range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields >> std::ws, path);
    const auto dash = range.find('-');
    if (dash == String::npos) continue;
    const std::uintptr_t start = std::strtoull(range.substr(0, dash).c_str(), nullptr, 16);
    const std::uintptr_t end = std::strtoull(range.substr(dash + 1).c_str(), nullptr, 16);
    if (address >= start && address < end) return path.empty() || path[0] != '/' ? String() : path;
  }
  return String();
}

bool SameFile(const String& a, const String& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The absolute path of a module the loader knows by `name`, with
// `address` inside it; the empty name is the host program. A relative name
// is made absolute as it is spelled (a symbolic link in it stays, as in an
// absolute name) while it still names the loaded file; else the kernel's
// path of the mapped file stands in (the working folder has changed).
String AbsoluteModulePath(const char* name, std::uintptr_t address) {
  if (!name || !*name) return HostProgramPath();
  if (name[0] == PathDelim) return name;
  const String mapped = MappedFile(address);
  std::error_code ec;
  const String spelled = std::filesystem::absolute(name, ec).lexically_normal().string();
  return !ec && SameFile(spelled, mapped) ? spelled : mapped;
}

// An address inside the module of a loader entry: its first loaded segment.
std::uintptr_t FirstSegment(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_LOAD) return info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
  return info->dlpi_addr;
}

// The file name of a versioned library without its version (libx.so for
// libx.so.1.2), as the link editor names it; other file names as they are.
String UnversionedName(const String& file) {
  const std::size_t so = file.rfind(".so.");
  if (so == String::npos) return file;
  const String version = file.substr(so + 4);
  if (version.empty() || version.find_first_not_of("0123456789.") != String::npos) return file;
  return file.substr(0, so + 3);
}

bool NameMatches(const String& name, const String& path) {
  if (path.empty()) return false;
  const String file = ExtractFileName(path);
  if (name == path || name == file) return true;
  const String unversioned = UnversionedName(file);
  return name == unversioned || (ExtractFileExt(name).empty() && name + ".so" == unversioned);
}

struct Search {
  const String* name;
  String found;
};

int VisitModule(dl_phdr_info* info, std::size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  const String path = AbsoluteModulePath(info->dlpi_name, FirstSegment(info));
  if (!NameMatches(*search->name, path)) return 0;
  search->found = path;
  return 1;
}

}  // namespace

String HostProgramPath() {
  String path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return String();
  path.resize(static_cast<std::size_t>(n));
  return path;
}

String ModuleFileNameOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
    return String();
  return AbsoluteModulePath(map->l_name, reinterpret_cast<std::uintptr_t>(info.dli_fbase));
}

String ModuleFolderOf(const void* address) {
  const String path = ModuleFileNameOf(address);
  const std::size_t slash = path.rfind('/');
  if (slash == String::npos) return String();
  return slash == 0 ? String("/") : path.substr(0, slash);
}

String LoadedModuleFileName(const String& name) {
  if (name.empty()) return HostProgramPath();
  Search search{&name, String()};
  dl_iterate_phdr(VisitModule, &search);
  return search.found;
}
