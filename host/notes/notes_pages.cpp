#include "host/notes/notes_pages.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace fs = std::filesystem;

namespace {

constexpr char kPrefix[] = ".qavhost-";

// A private folder whose run has ended: its name holds the process id of a
// process that no longer exists.
bool Abandoned(const String& name) {
  if (name.rfind(kPrefix, 0) != 0) return false;
  const String rest = name.substr(sizeof kPrefix - 1);
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == String::npos) return false;
  pid_t pid = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9' || pid > 100000000) return false;
    pid = pid * 10 + (c - '0');
  }
  return kill(pid, 0) != 0 && errno == ESRCH;
}

void RemoveAbandoned(const String& target) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(target, ec))
    if (entry.is_directory(ec) && !entry.is_symlink(ec) && Abandoned(entry.path().filename().string()))
      fs::remove_all(entry.path(), ec);
}

}  // namespace

PrivatePageFolder::PrivatePageFolder(const String& target) : target_(target) {
  std::error_code ec;
  fs::create_directories(target_, ec);
  if (!fs::is_directory(target_)) {
    throw Exception("Cannot make the page folder " + target_ + ": " +
                    (ec ? ec.message() : String("a file of that name is in the way")));
  }
  RemoveAbandoned(target_);
  String pattern = target_ + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(pattern.data()))
    throw Exception("Cannot make a folder in the page folder " + target_ + ": " + std::strerror(errno));
  path_ = pattern;
}

PrivatePageFolder::~PrivatePageFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

String PrivatePageFolder::OnePage() {
  std::vector<fs::path> pages;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path_, ec))
    if (entry.path().extension() == ".html" && entry.is_regular_file(ec)) pages.push_back(entry.path());
  if (ec) throw Exception("Cannot read the folder " + path_ + ": " + ec.message());
  if (pages.size() == 1) return pages.front().string();
  for (const fs::path& page : pages) fs::remove(page, ec);
  throw Exception(pages.empty() ? "The module wrote no page into " + path_
                                : "The module wrote " + std::to_string(pages.size()) + " pages into " + path_);
}

String PrivatePageFolder::MovePage() {
  const fs::path page = OnePage();
  const fs::path destination = fs::path(target_) / page.filename();
  std::error_code ec;
  fs::rename(page, destination, ec);
  if (ec) {
    const String why = ec.message();
    fs::remove(page, ec);
    throw Exception("Cannot move the page " + page.filename().string() + " into " + target_ + ": " + why);
  }
  return destination.string();
}

String PrivatePageFolder::TakePage() {
  const String page = OnePage();
  std::ifstream in(page, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::error_code ec;
  fs::remove(page, ec);
  if (!in) throw Exception("Cannot read the page " + page);
  return text.str();
}
