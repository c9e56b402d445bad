#include "host/db/host_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"

namespace {

constexpr const char* kHeader =
    "# qavhost settings: [section] lines and key = value lines, UTF-8.\n"
    "# qavhost rewrites this file when a setting changes (see docs/host.md).\n";

// Where a character needs escaping in addition to the escapes of every part.
enum class Part { kSection, kKey, kValue };

String Escape(std::string_view text, Part part) {
  String out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool atEnd = i == 0 || i + 1 == text.size();
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == ' ' && atEnd) out += "\\s";
    else if (part == Part::kSection && c == ']') out += "\\]";
    else if (part == Part::kKey && c == '=') out += "\\=";
    else if (part == Part::kKey && i == 0 && (c == '[' || c == '#' || c == ';')) {
      out += '\\';
      out += static_cast<char>(c);
    } else out += static_cast<char>(c);
  }
  return out;
}

class ParseError : public Exception {
 public:
  ParseError(const String& origin, int line, const String& what)
      : Exception(origin + ":" + std::to_string(line) + ": " + what) {}
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes Escape; `origin` and `line` say where, should an escape be bad. No
// setting holds a NUL, raw or escaped: a file name would end there.
String Unescape(std::string_view text, const String& origin, int line) {
  String out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') throw ParseError(origin, line, "a NUL character is not allowed");
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) throw ParseError(origin, line, "a backslash ends the line");
    switch (const char c = text[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 's': out += ' '; break;
      case '\\': case '=': case '[': case ']': case '#': case ';': out += c; break;
      case 'x': {
        const int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (hi < 0 || lo < 0 || hi > 7)
          throw ParseError(origin, line, "\\x needs two hexadecimal digits of an ASCII character");
        if (hi == 0 && lo == 0) throw ParseError(origin, line, "a NUL character is not allowed");
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: throw ParseError(origin, line, String("unknown escape \\") + c);
    }
  }
  return out;
}

// The position of the first `wanted` that no backslash escapes; npos if none.
std::size_t FindUnescaped(std::string_view text, char wanted) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == wanted) return i;
  }
  return std::string_view::npos;
}

// Blanks and tabs around a part are layout; escaped ones (\s, \t) are text.
std::string_view TrimLayout(std::string_view text) {
  const auto isLayout = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isLayout(text.front())) text.remove_prefix(1);
  // A trailing blank right after a backslash belongs to an escape only when
  // that backslash is not itself escaped; \s is the documented way, so a
  // bare "\ " is left for Unescape to reject.
  while (!text.empty() && isLayout(text.back())) {
    std::size_t slashes = 0;
    for (std::size_t i = text.size() - 1; i > 0 && text[i - 1] == '\\'; --i) ++slashes;
    if (slashes % 2 == 1) break;
    text.remove_suffix(1);
  }
  return text;
}

bool IsValidUtf8(std::string_view text) { return WideToUtf8(Utf8ToWide(text)) == text; }

String ErrnoText() { return std::strerror(errno); }

// A settings file is a few lines; anything this large is not one.
constexpr std::size_t kMaxFileSize = 4 << 20;

// The bytes of the settings file at `path`; empty when there is none yet.
// Only a regular file is read: a FIFO would block and a device never end.
String ReadSettingsFile(const String& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    throw Exception("Cannot read the settings file " + path + ": " + ErrnoText());
  }
  const ScopeGuard closer([fd] { close(fd); });
  struct stat st {};
  if (fstat(fd, &st) != 0) throw Exception("Cannot read the settings file " + path + ": " + ErrnoText());
  if (S_ISDIR(st.st_mode)) throw Exception("The settings file " + path + " is a folder");
  if (!S_ISREG(st.st_mode)) throw Exception("The settings file " + path + " is not a regular file");
  const String tooLarge =
      "The settings file " + path + " is larger than " + std::to_string(kMaxFileSize >> 20) + " MB";
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) throw Exception(tooLarge);
  String text(kMaxFileSize + 1, '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Exception("Cannot read the settings file " + path + ": " + ErrnoText());
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > kMaxFileSize) throw Exception(tooLarge);
  text.resize(done);
  return text;
}

bool HoldsNul(std::u16string_view text) { return text.find(u'\0') != std::u16string_view::npos; }

}  // namespace

void HostConfig::Attach(const String& path) {
  Assign(ReadSettingsFile(path), path);
  fileName_ = path;
  RemoveStaleSaveFiles(path);
}

const HostConfig::Entry* HostConfig::Section::Find(std::u16string_view key) const {
  const auto it = byKey.find(FoldWideText(key));
  return it == byKey.end() ? nullptr : &entries[it->second];
}

HostConfig::Entry* HostConfig::Section::Find(std::u16string_view key) {
  return const_cast<Entry*>(std::as_const(*this).Find(key));
}

void HostConfig::Section::Reindex() {
  byKey.clear();
  for (std::size_t i = 0; i < entries.size(); ++i) byKey.emplace(FoldWideText(entries[i].key), i);
}

const HostConfig::Section* HostConfig::FindSection(std::u16string_view name) const {
  const auto it = sectionsByName_.find(FoldWideText(name));
  return it == sectionsByName_.end() ? nullptr : &sections_[it->second];
}

HostConfig::Section* HostConfig::FindSection(std::u16string_view name) {
  return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

HostConfig::Section& HostConfig::AddSection(WideString name) {
  sectionsByName_.emplace(FoldWideText(name), sections_.size());
  return sections_.emplace_back(Section{std::move(name), {}, {}, {}, kNoLine});
}

void HostConfig::ReindexSections() {
  sectionsByName_.clear();
  for (std::size_t i = 0; i < sections_.size(); ++i) sectionsByName_.emplace(FoldWideText(sections_[i].name), i);
}

std::optional<WideString> HostConfig::Read(std::u16string_view section, std::u16string_view key) const {
  const Section* s = FindSection(section);
  if (const Entry* e = s ? s->Find(key) : nullptr) return e->value;
  return std::nullopt;
}

void HostConfig::Write(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  if (HoldsNul(section) || HoldsNul(key) || HoldsNul(value))
    throw Exception("A setting may not hold a NUL character: [" + WideToUtf8(section) + "] " + WideToUtf8(key));
  Section* s = FindSection(section);
  if (!s) s = &AddSection(WideString(section));
  if (Entry* e = s->Find(key)) {
    if (e->value == value) return;
    e->value = WideString(value);
  } else {
    s->byKey.emplace(FoldWideText(key), s->entries.size());
    s->entries.push_back(Entry{WideString(key), WideString(value), kNoLine, {}});
  }
  Save();
}

bool HostConfig::Delete(std::u16string_view section, std::u16string_view key) {
  Section* s = FindSection(section);
  if (!s || !std::erase_if(s->entries, [&](const Entry& e) { return SameWideText(e.key, key); })) return false;
  s->Reindex();
  Save();
  return true;
}

bool HostConfig::EraseSection(std::u16string_view section) {
  if (!std::erase_if(sections_, [&](const Section& s) { return SameWideText(s.name, section); })) return false;
  ReindexSections();
  Save();
  return true;
}

bool HostConfig::SectionExists(std::u16string_view section) const { return FindSection(section) != nullptr; }

std::vector<WideString> HostConfig::Sections() const {
  std::vector<WideString> names;
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

std::vector<std::pair<WideString, WideString>> HostConfig::Values(std::u16string_view section) const {
  std::vector<std::pair<WideString, WideString>> values;
  if (const Section* s = FindSection(section))
    for (const Entry& e : s->entries) values.emplace_back(e.key, e.value);
  return values;
}

namespace {

String SectionLine(std::u16string_view name) { return "[" + Escape(WideToUtf8(name), Part::kSection) + "]"; }

String SettingLine(std::u16string_view key, std::u16string_view value) {
  return Escape(WideToUtf8(key), Part::kKey) + " = " + Escape(WideToUtf8(value), Part::kValue);
}

}  // namespace

String HostConfig::ToText() const {
  // Each line read stays, unless it is a setting no longer there; a changed
  // value gets a line of its own in its place, and new keys of a section
  // follow its last line.
  std::vector<const String*> kept(lines_.size(), nullptr);
  std::vector<String> rewritten(lines_.size());
  std::vector<String> following(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (!lines_[i].setting) kept[i] = &lines_[i].text;
  String newSections;
  for (const Section& s : sections_) {
    for (const std::size_t header : s.headers) kept[header] = &lines_[header].text;
    String added;
    for (const Entry& e : s.entries) {
      if (e.line == kNoLine) {
        added += SettingLine(e.key, e.value) + newLine_;
      } else if (e.value == e.valueRead) {
        kept[e.line] = &lines_[e.line].text;
      } else {
        rewritten[e.line] = SettingLine(e.key, e.value);
        kept[e.line] = &rewritten[e.line];
      }
    }
    if (s.lastLine == kNoLine) newSections += newLine_ + SectionLine(s.name) + newLine_ + added;
    else following[s.lastLine] += added;
  }
  String text = byteOrderMark_ ? "\xEF\xBB\xBF" : "";
  if (lines_.empty()) text += kHeader;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (kept[i]) text += *kept[i] + "\n";
    text += following[i];
  }
  return text + newSections;
}

void HostConfig::ParseText(std::string_view text, const String& origin) {
  byteOrderMark_ = text.starts_with("\xEF\xBB\xBF");
  if (byteOrderMark_) text.remove_prefix(3);
  sections_.clear();
  sectionsByName_.clear();
  lines_.clear();
  newLine_ = "\n";
  Section* current = nullptr;
  int lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const std::size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::string_view line = raw;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (lineNo == 1 && raw.ends_with('\r')) newLine_ = "\r\n";
    const std::size_t at = lines_.size();
    lines_.push_back(Line{String(raw), false});
    if (!IsValidUtf8(line)) throw ParseError(origin, lineNo, "the line is not UTF-8 text");
    line = TrimLayout(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    lines_.back().setting = true;
    if (line.front() == '[') {
      const std::size_t close = FindUnescaped(line, ']');
      if (close == std::string_view::npos || close + 1 != line.size())
        throw ParseError(origin, lineNo, "a section line must end with ']'");
      WideString name = Utf8ToWide(Unescape(TrimLayout(line.substr(1, close - 1)), origin, lineNo));
      if (name.empty()) throw ParseError(origin, lineNo, "a section needs a name");
      current = FindSection(name);
      if (!current) current = &AddSection(std::move(name));
      current->headers.push_back(at);
      current->lastLine = at;
      continue;
    }
    const std::size_t eq = FindUnescaped(line, '=');
    if (eq == std::string_view::npos) throw ParseError(origin, lineNo, "expected [section] or key = value");
    if (!current) throw ParseError(origin, lineNo, "a key = value line before the first [section]");
    WideString key = Utf8ToWide(Unescape(TrimLayout(line.substr(0, eq)), origin, lineNo));
    WideString value = Utf8ToWide(Unescape(TrimLayout(line.substr(eq + 1)), origin, lineNo));
    if (key.empty()) throw ParseError(origin, lineNo, "a key needs a name");
    if (!current->byKey.emplace(FoldWideText(key), current->entries.size()).second)
      throw ParseError(origin, lineNo,
                       "the key " + WideToUtf8(key) + " appears twice in [" + WideToUtf8(current->name) + "]");
    current->entries.push_back(Entry{std::move(key), value, at, value});
    current->lastLine = at;
  }
}

void HostConfig::Assign(std::string_view text, const String& origin) {
  HostConfig parsed;
  parsed.ParseText(text, origin);
  sections_ = std::move(parsed.sections_);
  sectionsByName_ = std::move(parsed.sectionsByName_);
  lines_ = std::move(parsed.lines_);
  byteOrderMark_ = parsed.byteOrderMark_;
  newLine_ = std::move(parsed.newLine_);
}

void HostConfig::Save() const {
  if (fileName_.empty()) return;
  const String text = ToText();
  try {
    SaveFileAtomically(fileName_, [&](TStream& file) {
      file.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    });
  } catch (const EOSError& e) {
    throw Exception("Cannot write the settings file " + fileName_ + ": " + std::strerror(e.ErrorCode()));
  }
}
