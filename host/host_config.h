// The host's settings: text values by section and key, kept in memory and,
// when the host is given a file, in that file as well.
//
// IQAVConfig and IQAVDBConfig of the host's server are two views of one
// HostConfig. Sections and keys compare without regard to letter case and
// keep the spelling they were first written with; sections keep the order in
// which they were created, keys theirs within a section.
//
// The file is UTF-8 text in an INI-like format (docs/host.md has the full
// rules):
//
//   # a comment
//   [Пояснения]
//   sqlite.file = /srv/qav/vorn.db3
//   readonly = Да
//
// with backslash escapes (\\, \n, \r, \t, \s for a blank, \=, \[, \], \#, \;
// and \xHH) for what would not survive as it is. A file attached with Attach
// is read at once; after that every change that alters a value rewrites it
// atomically (a temporary file beside it, renamed over it), so a reader never
// sees half a file and an unchanged configuration never touches it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/com/widestring.h"
#include "platform/rtl/text_types.h"

class HostConfig {
 public:
  HostConfig() = default;
  HostConfig(const HostConfig&) = delete;
  HostConfig& operator=(const HostConfig&) = delete;

  // Replaces the settings by those of the file at `path` and keeps the file
  // for later changes; a file that does not exist yet is an empty
  // configuration (it is created with the first change). Raises Exception
  // "PATH:LINE: what is wrong" for a malformed file (a line that is not
  // UTF-8, a NUL character anywhere), and one naming the file for what is
  // not a regular file or is larger than 4 MB, and then leaves the settings
  // and the attached file as they were.
  void Attach(const String& path);
  // Replaces the settings by those of `text` in the file format, raising and
  // changing nothing like Attach when it is malformed (`origin` names the
  // text in the message); the attached file, if any, is not written.
  void Assign(std::string_view text, const String& origin);
  // The settings in the file format.
  String ToText() const;
  // The attached file; empty when the settings live in memory only.
  const String& FileName() const { return fileName_; }

  // The value of a key; nothing when the key has none.
  std::optional<WideString> Read(std::u16string_view section, std::u16string_view key) const;
  // Stores a value, creating the section when needed. Changes that alter
  // something are saved to the attached file; a failing save raises
  // Exception after the value has been stored in memory. A NUL character in
  // the section, key or value is refused (Exception) and nothing is stored.
  void Write(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  // Removes a key, or a section with all its keys; false when there was
  // none. Saved like Write.
  bool Delete(std::u16string_view section, std::u16string_view key);
  bool EraseSection(std::u16string_view section);

  bool SectionExists(std::u16string_view section) const;
  // The section names, in the order they were created.
  std::vector<WideString> Sections() const;
  // The keys of a section and their values, in the order they were created.
  std::vector<std::pair<WideString, WideString>> Values(std::u16string_view section) const;


 private:
  struct Section {
    WideString name;
    std::vector<std::pair<WideString, WideString>> values;
  };

  Section* FindSection(std::u16string_view name);
  const Section* FindSection(std::u16string_view name) const;
  // Replaces the settings by those of `text`, leaving them partly read when
  // it is malformed (Assign keeps them whole).
  void ParseText(std::string_view text, const String& origin);
  // Writes the attached file, if any.
  void Save() const;

  std::vector<Section> sections_;
  String fileName_;
};
