// The explanatory notes as the host reads them itself, from the table the
// notes module declared (vorn_text of its database), through the host's own
// connection to that database: for the terminal (`show --text`), for the
// viewer's tree of the nomenclature, and to tell whether a code has notes at
// all before the module is asked to render it.
//
// vorn_text holds one row per level: S is the section's number, CODE the
// level's own code (2 digits for a group, 4 for a heading, 6 for a
// subheading; empty for a section). Codes reach SQL only as bound values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "host/host_databases.h"
#include "host/sqlite_database.h"
#include "platform/rtl/text_types.h"

// The table the host reads the notes from.
inline constexpr char16_t kNotesTable[] = u"vorn_text";

// The digits of a commodity code (2, 4 or 6 to 10 digits; blanks and points
// between its parts are dropped), or nothing when `code` is not one.
std::optional<String> NormalizeCode(std::string_view code);
// A code as the nomenclature prints it: "0101 21 000 0".
String FormatCode(std::string_view digits);
// Text from a user, safe to show in one line: control characters become
// "?", and a text longer than 80 characters is cut with "…".
String Printable(std::string_view text);
// Section numbers are Roman: "01" gives "I", "21" gives "XXI".
String SectionNumeral(std::string_view section);

struct NotesLevel {
  enum Kind { kSection, kGroup, kHeading, kSubheading };
  Kind kind = kSection;
  String section;  // S
  String code;     // empty for a section
  String name;
  String text;
  // "Раздел I", "Группа 01", "Товарная позиция 0101", "Субпозиция 0101 21".
  String Label() const;
};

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

  // The levels from the section down to the code's own level (a code of
  // more than 6 digits: its subheading), or nothing when that level has no
  // notes. Raises Exception when the database cannot be read.
  std::optional<std::vector<NotesLevel>> Path(std::string_view digits) const;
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
};

// The notes of a code for a terminal: the title (the code's own level), the
// path through the nomenclature, and the level's text as plain paragraphs.
String NotesAsText(const std::vector<NotesLevel>& path);
