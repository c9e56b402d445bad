#include "host/notes_text.h"

#include <algorithm>

#include "host/sqlite_database.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace {

constexpr std::size_t kSubheadingDigits = 6;

NotesLevel::Kind KindOfCode(std::string_view code) {
  switch (code.size()) {
    case 0: return NotesLevel::kSection;
    case 2: return NotesLevel::kGroup;
    case 4: return NotesLevel::kHeading;
    default: return NotesLevel::kSubheading;
  }
}

HostDatabase* NotesDatabase(HostDatabases& databases) {
  for (const auto& database : databases.Databases())
    if (database->FindTable(kNotesTable)) return database.get();
  for (const auto& refusal : databases.Refusals())
    if (refusal.table == kNotesTable)
      throw Exception("The host does not serve the notes table " + WideToUtf8(kNotesTable) + ": " + refusal.reason);
  throw Exception("No module declared the notes table " + WideToUtf8(kNotesTable));
}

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
  for (char c : code) {
    if (c == ' ' || c == '.' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') continue;
    if (c < '0' || c > '9') return std::nullopt;
    digits += c;
  }
  const std::size_t n = digits.size();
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

String NotesLevel::Label() const {
  switch (kind) {
    case kSection: return "Раздел " + SectionNumeral(section);
    case kGroup: return "Группа " + code;
    case kHeading: return "Товарная позиция " + code;
    case kSubheading: return "Субпозиция " + FormatCode(code);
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
    }
    rows_.emplace(std::move(code), statement.Int64(0));
  }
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
    level.kind = KindOfCode(level.code);
    level.name = String(statement.Text(2));
    level.text = String(statement.Text(3));
    levels.push_back(std::move(level));
  }
  return levels;
}

std::optional<std::vector<NotesLevel>> NotesReader::Path(std::string_view digits) const {
  std::vector<NotesLevel> path;
  const std::size_t own = std::min(digits.size(), kSubheadingDigits);
  for (std::size_t length = 2; length <= own; length += 2) {
    std::optional<NotesLevel> level = Row(String(digits.substr(0, length)));
    if (level) path.push_back(std::move(*level));
    else if (length == own) return std::nullopt;
  }
  if (path.empty()) return std::nullopt;
  if (std::optional<NotesLevel> section = Row("S" + path.front().section)) path.insert(path.begin(), std::move(*section));
  return path;
}

std::vector<NotesLevel> NotesReader::Outline() const {
  // Ordered by section and then by code, each level comes right after the
  // level above it ("01", "0101", "0102", "02"...).
  std::vector<NotesLevel> levels = Query(
      "SELECT COALESCE(S, ''), COALESCE(TRIM(CODE), '') AS C, COALESCE(NAME, ''), '' FROM vorn_text "
      "WHERE LENGTH(C) IN (0, 2, 4) AND (C <> '' OR COALESCE(TRIM(G), '') = '') ORDER BY S, C, ID",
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

String NotesAsText(const std::vector<NotesLevel>& path) {
  const NotesLevel& own = path.back();
  String out = own.Label() + ". " + own.name + "\n";
  String trail;
  for (const NotesLevel& level : path) trail += (trail.empty() ? "" : " › ") + level.Label();
  out += trail + "\n\n";
  const String text = PlainParagraphs(own.text);
  out += text.empty() ? String("Пояснений к этому уровню нет.\n") : text;
  return out;
}
