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
//
// A file is often written by hand, so a rewrite keeps every line that no
// change touched, byte for byte: comments, blank lines, layout and order. A
// changed value rewrites its own line; a new key goes after the last line of
// its section, a new section at the end; a removed key or section loses its
// lines and nothing else. Sections and keys are found by name in constant
// time, so a file of many sections reads in time linear in its size.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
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
  // The settings in the file format: the text they were read from, with the
  // changes made since (above); settings never read from a text open with
  // the host's own comment lines.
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
  static constexpr std::size_t kNoLine = SIZE_MAX;

  // A line of the text the settings were read from, without its line feed
  // (a carriage return before it stays part of the line).
  struct Line {
    String text;
    bool setting = false;  // a [section] or key = value line, not a comment or blank
  };
  struct Entry {
    WideString key;
    WideString value;
    std::size_t line = kNoLine;  // its line in lines_; kNoLine for a key written since
    WideString valueRead;        // its value as that line gives it
  };
  struct Section {
    WideString name;
    std::vector<Entry> entries;
    std::unordered_map<WideString, std::size_t> byKey;  // folded key -> its place in entries
    std::vector<std::size_t> headers;  // the [name] lines that open it in lines_
    std::size_t lastLine = kNoLine;    // its last line in lines_: new keys follow it

    const Entry* Find(std::u16string_view key) const;
    Entry* Find(std::u16string_view key);
    // Rebuilds byKey after entries changed places.
    void Reindex();
  };

  Section* FindSection(std::u16string_view name);
  const Section* FindSection(std::u16string_view name) const;
  Section& AddSection(WideString name);
  // Rebuilds sectionsByName_ after sections changed places.
  void ReindexSections();
  // Replaces the settings by those of `text`, leaving them partly read when
  // it is malformed (Assign keeps them whole).
  void ParseText(std::string_view text, const String& origin);
  // Writes the attached file, if any.
  void Save() const;

  std::vector<Section> sections_;
  std::unordered_map<WideString, std::size_t> sectionsByName_;  // folded name -> its place in sections_
  std::vector<Line> lines_;
  bool byteOrderMark_ = false;
  String newLine_ = "\n";  // what ends a line the host adds: as the file's first line ends
  String fileName_;
};
