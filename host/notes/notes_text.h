// The explanatory notes as the host reads them itself, from the table the
// notes module declared (vorn_text of its database), through the host's own
// connection to that database: for the terminal (`show --text`), for the
// viewer's tree of the nomenclature, and to tell whether a code has notes at
// all before the module is asked to render it.
//
// vorn_text holds one row per level: S is the section's number, CODE the
// level's own code (2 digits for a group, 4 for a heading, 6 for a
// subheading, 7 to 10 for a national subdivision of a subheading; empty for a
// section). Codes reach SQL only as bound values.
//
// The levels of a code are its prefixes of 2, 4 and 6 digits and of each
// longer length the database file holds (read from the file: the module
// declares CODE six characters wide), as far as the code goes. Group,
// heading and subheading must have notes; a national subdivision without
// them falls back to the deepest level found, and what is shown says so.
// The notes scripts follow the same rule.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "host/db/host_databases.h"
#include "host/db/sqlite_database.h"
#include "platform/rtl/text_types.h"

// The table the host reads the notes from.
inline constexpr char16_t kNotesTable[] = u"vorn_text";

// Whether `c` may stand between the parts of a code as people type it
// ("0101 21", "0101.21"): a blank, a tab or a point. A line break parts two
// codes, never the parts of one.
inline bool IsCodeSeparator(char c) { return c == ' ' || c == '.' || c == '\t'; }
// The digits of a commodity code (2, 4 or 6 to 10 digits; separators
// between its parts are dropped), the code of a section ("s01" for "s1",
// "S 01" or "s01": "s" and its number of one or two digits, as the notes
// scripts take it), or nothing when `code` is neither.
std::optional<String> NormalizeCode(std::string_view code);
// A code as the nomenclature prints it: "0101 21 000 0".
String FormatCode(std::string_view digits);
// Text from a user, safe to show in one line: control characters become
// "?", and a text longer than 80 characters is cut with "…".
String Printable(std::string_view text);
// Section numbers are Roman: "01" gives "I", "21" gives "XXI".
String SectionNumeral(std::string_view section);

struct NotesLevel {
  // In the order of the nomenclature, the wider level first.
  enum Kind { kSection, kGroup, kHeading, kSubheading, kSubdivision };
  Kind kind = kSection;
  String section;  // S
  String code;     // empty for a section
  String name;
  String text;
  // "Раздел I", "Группа 01", "Товарная позиция 0101", "Субпозиция 0101 21",
  // "Подсубпозиция 0101 21 000 0".
  String Label() const;
  // The code its page is named after: its code, a section's "s01".
  String PageCode() const;
};

// The level of a section (`code` empty) or of a code: by its length.
NotesLevel::Kind LevelOfCode(std::string_view code);
// The level of a section or code, without its name and text.
NotesLevel LevelOf(std::string_view section, std::string_view code);

class NotesReader {
 public:
  // Reads the notes from the database of `databases` that serves the notes
  // table; raises Exception when no module declared it, or when the
  // database cannot be read. Notes the row of every level once (one pass
  // over the table), so that a level is then found by its row id: the codes
  // of the table may be stored with blanks around them, which no index of
  // the table can find. The connection keeps reading the file it opened, so
  // the rows stay where they were noted.
  explicit NotesReader(HostDatabases& databases);

  // The database's file, for messages.
  String FileName() const { return database_->FileName(); }

  // The levels from the section down to the code's own level (a section's
  // code: the section alone), or to the
  // deepest level above it that has notes when the code is a national
  // subdivision without them; nothing when its group, heading or subheading
  // has no notes. Raises Exception when the database cannot be read.
  std::optional<std::vector<NotesLevel>> Path(std::string_view digits) const;
  // The levels right below `level`, without their texts, by code: a
  // section's groups, a group's headings, a heading's subheadings, a
  // subheading's national subdivisions of the shortest length held.
  std::vector<NotesLevel> Below(const NotesLevel& level) const;
  // Every section, group and heading, without their texts, in the order of
  // the nomenclature: each section followed by its groups, each group by
  // its headings.
  std::vector<NotesLevel> Outline() const;
  // The levels whose codes begin with the digits `prefix` (the level of the
  // prefix itself among them), shortest codes first, at most `most` of
  // them; names without texts.
  std::vector<NotesLevel> Below(std::string_view prefix, std::size_t most) const;

 private:
  // The levels of the rows that `sql` selects (S, CODE, NAME, TEXT), with
  // `values` bound in order.
  std::vector<NotesLevel> Query(std::string_view sql, const std::vector<String>& values) const;
  static std::vector<NotesLevel> Levels(SqliteStatement& statement);

  // The first row of a level, by its trimmed code; a section's by "S" + its number.
  std::optional<NotesLevel> Row(const String& key) const;

  HostDatabase* database_;
  std::map<String, std::int64_t> rows_;
  // The lengths of the national subdivisions' codes, shortest first.
  std::vector<std::size_t> subdivisionLengths_;
};

// True when the deepest level of the path of `digits` is not the code's own:
// the code fell back to a level above it.
bool FallsBack(const std::vector<NotesLevel>& path, std::string_view digits);

// The notes of `digits` for a terminal, as its page shows them: the title
// (the deepest level of its path), the path through the nomenclature, the
// line that says so when the code fell back to a level above it, the
// level's text as plain paragraphs, the positions `below` it (none given
// when the code fell back), and the notes
// of the levels above it, nearest first (the exclusions of its group and
// section among them).
String NotesAsText(const std::vector<NotesLevel>& path, std::string_view digits,
                   const std::vector<NotesLevel>& below);
