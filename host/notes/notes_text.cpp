#include "host/notes/notes_text.h"

#include <algorithm>

#include "host/db/sqlite_database.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace {

constexpr std::size_t kSubheadingDigits = 6;
constexpr std::size_t kLongestCode = 10;

HostDatabase* NotesDatabase(HostDatabases& databases) {
  for (const auto& database : databases.Databases())
    if (database->FindTable(kNotesTable)) return database.get();
  for (const auto& refusal : databases.Refusals())
    if (refusal.table == kNotesTable)
      throw Exception("The host does not serve the notes table " + WideToUtf8(kNotesTable) + ": " + refusal.reason);
  throw Exception("No module declared the notes table " + WideToUtf8(kNotesTable));
}

// The columns of a level without its text, its trimmed code as C.
constexpr const char* kOutlineColumns =
    "SELECT COALESCE(S, ''), COALESCE(TRIM(CODE), '') AS C, COALESCE(NAME, ''), '' FROM vorn_text ";

constexpr const char* kLevelColumns =
    "SELECT COALESCE(S, ''), COALESCE(TRIM(CODE), ''), COALESCE(NAME, ''), COALESCE(TEXT, '') FROM vorn_text ";

// Paragraphs parted by blank lines, each line trimmed; list items ("- ")
// keep their dash.
String PlainParagraphs(std::string_view text) {
  String out;
  bool blank = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty()) {
      blank = true;
    } else {
      if (blank && !out.empty()) out += '\n';
      out.append(line).append("\n");
      blank = false;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

std::optional<String> NormalizeCode(std::string_view code) {
  String digits;
  bool section = false;
  for (char c : code) {
    if (IsCodeSeparator(c)) continue;
    if ((c == 's' || c == 'S') && digits.empty() && !section) {
      section = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits += c;
  }
  const std::size_t n = digits.size();
  if (section) {
    if (n == 1) return "s0" + digits;
    if (n == 2) return "s" + digits;
    return std::nullopt;
  }
  if (n == 2 || n == 4 || (n >= 6 && n <= 10)) return digits;
  return std::nullopt;
}

String Printable(std::string_view text) {
  constexpr std::size_t kLongest = 80;
  String out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    if ((c & 0xC0) != 0x80 && ++characters > kLongest) return out + "…";
    out += c < 0x20 || c == 0x7F ? '?' : char(c);
  }
  return out;
}

String FormatCode(std::string_view digits) {
  String out;
  for (auto [from, length] : {std::pair<std::size_t, std::size_t>{0, 4}, {4, 2}, {6, 3}, {9, String::npos}}) {
    if (from >= digits.size()) break;
    if (!out.empty()) out += ' ';
    out.append(digits.substr(from, length));
  }
  return out;
}

String SectionNumeral(std::string_view section) {
  int number = 0;
  for (char c : section) {
    if (c < '0' || c > '9' || number > 100) return String(section);
    number = number * 10 + (c - '0');
  }
  if (number <= 0) return String(section);
  static const std::pair<int, const char*> kNumerals[] = {{100, "C"}, {90, "XC"}, {50, "L"}, {40, "XL"}, {10, "X"},
                                                          {9, "IX"},  {5, "V"},   {4, "IV"}, {1, "I"}};
  String out;
  for (const auto& [value, numeral] : kNumerals)
    for (; number >= value; number -= value) out += numeral;
  return out;
}

NotesLevel::Kind LevelOfCode(std::string_view code) {
  switch (code.size()) {
    case 0: return NotesLevel::kSection;
    case 2: return NotesLevel::kGroup;
    case 4: return NotesLevel::kHeading;
    case kSubheadingDigits: return NotesLevel::kSubheading;
    default: return NotesLevel::kSubdivision;
  }
}

NotesLevel LevelOf(std::string_view section, std::string_view code) {
  NotesLevel level;
  level.kind = LevelOfCode(code);
  level.section = String(section);
  level.code = String(code);
  return level;
}

String NotesLevel::PageCode() const { return kind == kSection ? "s" + section : code; }

String NotesLevel::Label() const {
  switch (kind) {
    case kSection: return "Раздел " + SectionNumeral(section);
    case kGroup: return "Группа " + code;
    case kHeading: return "Товарная позиция " + code;
    case kSubheading: return "Субпозиция " + FormatCode(code);
    case kSubdivision: return "Подсубпозиция " + FormatCode(code);
  }
  return code;
}

NotesReader::NotesReader(HostDatabases& databases) : database_(NotesDatabase(databases)) {
  auto lock = database_->Lock();
  SqliteStatement statement = database_->SqliteConnection()->Prepare(
      "SELECT ID, COALESCE(TRIM(CODE), ''), COALESCE(S, ''), COALESCE(TRIM(G), '') FROM vorn_text ORDER BY ID");
  while (statement.Step()) {
    String code(statement.Text(1));
    if (code.empty()) {
      if (!statement.Text(3).empty()) continue;
      code = "S" + String(statement.Text(2));
    } else if (code.size() > kSubheadingDigits && code.size() <= kLongestCode &&
               std::find(subdivisionLengths_.begin(), subdivisionLengths_.end(), code.size()) ==
                   subdivisionLengths_.end()) {
      subdivisionLengths_.push_back(code.size());
    }
    rows_.emplace(std::move(code), statement.Int64(0));
  }
  std::sort(subdivisionLengths_.begin(), subdivisionLengths_.end());
}

std::optional<NotesLevel> NotesReader::Row(const String& key) const {
  const auto row = rows_.find(key);
  if (row == rows_.end()) return std::nullopt;
  auto lock = database_->Lock();
  SqliteStatement statement = database_->SqliteConnection()->Prepare(String(kLevelColumns) + "WHERE ID = ?1");
  statement.BindInt64(1, row->second);
  std::vector<NotesLevel> levels = Levels(statement);
  if (levels.empty()) return std::nullopt;
  return std::move(levels.front());
}

std::vector<NotesLevel> NotesReader::Query(std::string_view sql, const std::vector<String>& values) const {
  auto lock = database_->Lock();
  SqliteStatement statement = database_->SqliteConnection()->Prepare(sql);
  for (std::size_t i = 0; i < values.size(); ++i) statement.BindText(int(i + 1), values[i]);
  return Levels(statement);
}

std::vector<NotesLevel> NotesReader::Levels(SqliteStatement& statement) {
  std::vector<NotesLevel> levels;
  while (statement.Step()) {
    NotesLevel level;
    level.section = String(statement.Text(0));
    level.code = String(statement.Text(1));
    level.kind = LevelOfCode(level.code);
    level.name = String(statement.Text(2));
    level.text = String(statement.Text(3));
    levels.push_back(std::move(level));
  }
  return levels;
}

std::optional<std::vector<NotesLevel>> NotesReader::Path(std::string_view digits) const {
  std::vector<NotesLevel> path;
  if (!digits.empty() && digits.front() == 's') {
    std::optional<NotesLevel> section = Row("S" + String(digits.substr(1)));
    if (!section) return std::nullopt;
    path.push_back(std::move(*section));
    return path;
  }
  const std::size_t own = std::min(digits.size(), kSubheadingDigits);
  for (std::size_t length = 2; length <= own; length += 2) {
    std::optional<NotesLevel> level = Row(String(digits.substr(0, length)));
    if (level) path.push_back(std::move(*level));
    else if (length == own) return std::nullopt;
  }
  if (path.empty()) return std::nullopt;
  for (const std::size_t length : subdivisionLengths_) {
    if (length > digits.size()) break;
    if (std::optional<NotesLevel> level = Row(String(digits.substr(0, length)))) path.push_back(std::move(*level));
  }
  if (std::optional<NotesLevel> section = Row("S" + path.front().section)) path.insert(path.begin(), std::move(*section));
  return path;
}

std::vector<NotesLevel> NotesReader::Below(const NotesLevel& level) const {
  if (level.kind == NotesLevel::kSection)
    return Query(String(kOutlineColumns) + "WHERE S = ?1 AND LENGTH(C) = 2 ORDER BY C, ID", {level.section});
  std::size_t length = level.code.size() + 2;
  if (level.kind != NotesLevel::kGroup && level.kind != NotesLevel::kHeading) {
    const auto longer = std::upper_bound(subdivisionLengths_.begin(), subdivisionLengths_.end(), level.code.size());
    if (longer == subdivisionLengths_.end()) return {};
    length = *longer;
  }
  return Query(String(kOutlineColumns) + "WHERE LENGTH(C) = CAST(?1 AS INTEGER) AND SUBSTR(C, 1, LENGTH(?2)) = ?2 "
               "ORDER BY C, ID", {std::to_string(length), level.code});
}

std::vector<NotesLevel> NotesReader::Outline() const {
  // Ordered by section and then by code, each level comes right after the
  // level above it ("01", "0101", "0102", "02"...).
  std::vector<NotesLevel> levels = Query(
      String(kOutlineColumns) + "WHERE LENGTH(C) IN (0, 2, 4) AND (C <> '' OR COALESCE(TRIM(G), '') = '') ORDER BY S, C, ID",
      {});
  // A level that appears twice is shown once.
  std::vector<NotesLevel> outline;
  for (NotesLevel& level : levels)
    if (outline.empty() || outline.back().section != level.section || outline.back().code != level.code)
      outline.push_back(std::move(level));
  return outline;
}

std::vector<NotesLevel> NotesReader::Below(std::string_view prefix, std::size_t most) const {
  // The noted codes are in order, so those with the prefix stand together;
  // a section's key ("S" + its number) never begins with a digit.
  std::vector<String> codes;
  for (auto row = rows_.lower_bound(String(prefix)); row != rows_.end() && row->first.starts_with(prefix); ++row)
    codes.push_back(row->first);
  std::stable_sort(codes.begin(), codes.end(), [](const String& a, const String& b) { return a.size() < b.size(); });
  if (codes.size() > most) codes.resize(most);
  std::vector<NotesLevel> levels;
  for (const String& code : codes)
    if (std::optional<NotesLevel> level = Row(code)) {
      level->text.clear();
      levels.push_back(std::move(*level));
    }
  return levels;
}

bool FallsBack(const std::vector<NotesLevel>& path, std::string_view digits) {
  return path.back().PageCode() != digits;
}

String NotesAsText(const std::vector<NotesLevel>& path, std::string_view digits,
                   const std::vector<NotesLevel>& below) {
  const NotesLevel& own = path.back();
  String out = own.Label() + ". " + own.name + "\n";
  String trail;
  for (const NotesLevel& level : path) trail += (trail.empty() ? "" : " › ") + level.Label();
  out += trail + "\n\n";
  if (FallsBack(path, digits))
    out += "Пояснений к уровню «" + LevelOf(own.section, digits).Label() +
           "» нет; ниже приведены пояснения к вышестоящим уровням.\n\n";
  const String text = PlainParagraphs(own.text);
  out += text.empty() ? String("Пояснений к этому уровню нет.\n") : text;
  if (!below.empty()) {
    out += "\nВходящие позиции:\n";
    for (const NotesLevel& level : below) out += "  " + FormatCode(level.code) + "  " + level.name + "\n";
  }
  if (path.size() > 1) out += "\nИз пояснений к вышестоящим уровням\n";
  for (auto level = path.rbegin() + 1; level < path.rend(); ++level) {
    const String notes = PlainParagraphs(level->text);
    out += "\n" + level->Label() + ". " + level->name + "\n" +
           (notes.empty() ? String("Пояснений к этому уровню нет.\n") : notes);
  }
  return out;
}
