#include "platform/rtl/version_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/rtl/utf8.h"

namespace {

// A version block larger than this is not one the build wrote.
constexpr std::uint64_t kMaxBlockSize = 1 << 20;

constexpr std::uint32_t kSectionNoBits = 8;  // SHT_NOBITS: occupies no file space
constexpr std::uint16_t kExtendedIndex = 0xFFFF;  // SHN_XINDEX
constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kSectionHeaderSize = 64;

// Random access to the bytes of an image, in memory or in a file. Reads
// outside the image fail; nothing is read on trust.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  bool Read(std::uint64_t offset, std::size_t count, void* out) const {
    return offset <= Size() && count <= Size() - offset && ReadAt(offset, count, out);
  }

 private:
  virtual bool ReadAt(std::uint64_t offset, std::size_t count, void* out) const = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }

 private:
  bool ReadAt(std::uint64_t offset, std::size_t count, void* out) const override {
    if (count) std::memcpy(out, bytes_.data() + offset, count);
    return true;
  }
  std::span<const std::uint8_t> bytes_;
};

class FileSource : public ByteSource {
 public:
  explicit FileSource(const String& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
  }
  ~FileSource() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t Size() const override { return size_; }

 private:
  bool ReadAt(std::uint64_t offset, std::size_t count, void* out) const override {
    auto* bytes = static_cast<std::uint8_t*>(out);
    for (std::size_t done = 0; done < count;) {
      const ssize_t n = ::pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Integer fields in the image's byte order.
class Fields {
 public:
  Fields(const std::uint8_t* bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}
  std::uint64_t At(std::size_t offset, std::size_t width) const {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t k = bigEndian_ ? i : width - 1 - i;
      v = v << 8 | bytes_[offset + k];
    }
    return v;
  }

 private:
  const std::uint8_t* bytes_;
  bool bigEndian_;
};

struct SectionHeader {
  std::uint32_t name = 0;
  std::uint32_t type = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t link = 0;
};

class ElfReader {
 public:
  explicit ElfReader(const ByteSource& source) : source_(source) {}

  // Where the section called `name` lies in the image.
  bool Find(std::string_view name, SectionHeader& found) {
    if (!ReadHeader()) return false;
    SectionHeader names;
    if (!Section(nameTable_, names) || names.type == kSectionNoBits || !InImage(names)) return false;
    for (std::uint64_t i = 0; i < count_; ++i) {
      SectionHeader s;
      if (!Section(i, s)) return false;
      if (s.type == kSectionNoBits || !NameIs(names, s.name, name)) continue;
      if (!InImage(s)) return false;
      found = s;
      return true;
    }
    return false;
  }

 private:
  bool ReadHeader() {
    std::uint8_t h[kHeaderSize];
    if (!source_.Read(0, sizeof h, h)) return false;
    if (std::memcmp(h, "\x7F" "ELF", 4) != 0 || h[4] != 2 || (h[5] != 1 && h[5] != 2) || h[6] != 1) return false;
    bigEndian_ = h[5] == 2;
    const Fields f(h, bigEndian_);
    tableOffset_ = f.At(0x28, 8);
    entrySize_ = f.At(0x3A, 2);
    count_ = f.At(0x3C, 2);
    nameTable_ = f.At(0x3E, 2);
    if (tableOffset_ == 0 || entrySize_ < kSectionHeaderSize) return false;
    // With many sections the real count and name-table index stand in section 0.
    const bool extendedCount = count_ == 0, extendedNames = nameTable_ == kExtendedIndex;
    if (extendedCount || extendedNames) {
      SectionHeader first;
      if (!Section(0, first)) return false;
      if (extendedCount) count_ = first.size;
      if (extendedNames) nameTable_ = first.link;
    }
    // The whole table must lie in the image.
    if (count_ == 0 || count_ > (source_.Size() - std::min(source_.Size(), tableOffset_)) / entrySize_) return false;
    return nameTable_ < count_;
  }

  bool Section(std::uint64_t index, SectionHeader& s) const {
    std::uint8_t h[kSectionHeaderSize];
    if (index > (~std::uint64_t{0} - tableOffset_) / entrySize_) return false;
    if (!source_.Read(tableOffset_ + index * entrySize_, sizeof h, h)) return false;
    const Fields f(h, bigEndian_);
    s.name = static_cast<std::uint32_t>(f.At(0, 4));
    s.type = static_cast<std::uint32_t>(f.At(4, 4));
    s.offset = f.At(24, 8);
    s.size = f.At(32, 8);
    s.link = static_cast<std::uint32_t>(f.At(40, 4));
    return true;
  }

  bool InImage(const SectionHeader& s) const {
    return s.offset <= source_.Size() && s.size <= source_.Size() - s.offset;
  }

  // Whether the NUL-terminated name at `offset` of the name table is `name`.
  bool NameIs(const SectionHeader& names, std::uint32_t offset, std::string_view name) const {
    if (offset >= names.size || name.size() + 1 > names.size - offset) return false;
    String bytes(name.size() + 1, '\0');
    if (!source_.Read(names.offset + offset, bytes.size(), bytes.data())) return false;
    return bytes.back() == '\0' && std::string_view(bytes.data(), name.size()) == name;
  }

  const ByteSource& source_;
  bool bigEndian_ = false;
  std::uint64_t tableOffset_ = 0, entrySize_ = 0, count_ = 0, nameTable_ = 0;
};

// The block of the image behind `source`.
bool ReadBlock(const ByteSource& source, VersionInfo& out) {
  SectionHeader s;
  if (!ElfReader(source).Find(kVersionSectionName, s) || s.size > kMaxBlockSize) return false;
  String bytes(static_cast<std::size_t>(s.size), '\0');
  if (!source.Read(s.offset, bytes.size(), bytes.data())) return false;
  const auto nul = bytes.find('\0');
  return nul != String::npos && ParseVersionBlock(std::string_view(bytes).substr(0, nul), out);
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (UpperAscii(c) >= 'A' && UpperAscii(c) <= 'F'); }

bool IsKeyChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

const String* VersionInfo::Find(std::string_view translation, std::string_view key) const {
  for (const VersionTranslation& t : Translations) {
    if (!SameAscii(t.Id, translation)) continue;
    for (const auto& [k, v] : t.Strings)
      if (SameAscii(k, key)) return &v;
  }
  return nullptr;
}

bool ParseVersionBlock(std::string_view text, VersionInfo& out) {
  if (!IsValidUtf8(text)) return false;
  VersionInfo info;
  bool first = true;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (line != "QAVVERSION 1") return false;
      first = false;
      continue;
    }
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.size() != 10 || line.back() != ']' || !std::all_of(line.begin() + 1, line.end() - 1, IsHex))
        return false;
      String id(line.substr(1, 8));
      std::transform(id.begin(), id.end(), id.begin(), UpperAscii);
      if (std::any_of(info.Translations.begin(), info.Translations.end(),
                      [&](const VersionTranslation& t) { return t.Id == id; }))
        return false;
      info.Translations.push_back({id, {}});
      continue;
    }
    const auto eq = line.find('=');
    if (eq == 0 || eq == std::string_view::npos || info.Translations.empty()) return false;
    const std::string_view key = line.substr(0, eq);
    if (!std::all_of(key.begin(), key.end(), IsKeyChar)) return false;
    auto& strings = info.Translations.back().Strings;
    if (std::any_of(strings.begin(), strings.end(), [&](const auto& kv) { return SameAscii(kv.first, key); }))
      return false;
    strings.emplace_back(String(key), String(line.substr(eq + 1)));
  }
  if (first) return false;
  out = std::move(info);
  return true;
}

bool FindElfSection(std::span<const std::uint8_t> image, std::string_view name,
                    std::span<const std::uint8_t>& section) {
  const MemorySource source(image);
  SectionHeader s;
  if (!ElfReader(source).Find(name, s)) return false;
  section = image.subspan(static_cast<std::size_t>(s.offset), static_cast<std::size_t>(s.size));
  return true;
}

bool ReadVersionInfo(std::span<const std::uint8_t> image, VersionInfo& out) {
  return ReadBlock(MemorySource(image), out);
}

bool GetFileVersionInfo(const String& path, VersionInfo& out) { return ReadBlock(FileSource(path), out); }

String VersionInfoValue(const String& path, const String& translation, const String& key) {
  VersionInfo info;
  if (!GetFileVersionInfo(path, info)) return String();
  const String* value = info.Find(translation, key);
  return value ? *value : String();
}
