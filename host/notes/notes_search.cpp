#include "host/notes/notes_search.h"

#include <sqlite3.h>
#include <unicode/translit.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "host/notes/file_identity.h"
#include "host/notes/notes_passage.h"
#include "host/notes/notes_text.h"
#include "host/notes/stem_tokenizer.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/scope_guard.h"

namespace fs = std::filesystem;

namespace {

// Changes whenever what the index holds or how its words are made changes,
// so that an index of an older host is built anew.
constexpr const char* kIndexFormat = "3";

// A word in a name counts ten times one in a text: a level whose name
// holds the word is what people look for, before one whose text mentions it.
constexpr const char* kRanking = "bm25(0.0, 0.0, 10.0, 1.0)";

String Quoted(std::string_view words) {
  String quoted = "\"";
  for (char c : words) quoted += c == '"' ? String("\"\"") : String(1, c);
  return quoted + "\"";
}

// Appends to `expression` the words of `text`: one phrase of them all, or
// each word a phrase of its own.
void AppendWords(String& expression, std::string_view text, bool asPhrase) {
  String phrase;
  for (const StemmedWord& word : StemWords(text)) {
    const std::string_view original = text.substr(word.begin, word.end - word.begin);
    if (!asPhrase) {
      expression += (expression.empty() ? "" : " ") + Quoted(original);
      continue;
    }
    if (!phrase.empty()) phrase += ' ';
    phrase += original;
  }
  if (!phrase.empty()) expression += (expression.empty() ? "" : " ") + Quoted(phrase);
}

// Blanks and line breaks of every kind, one blank each run; no blank at the
// ends.
String OneLine(std::string_view text) {
  String line;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      blank = !line.empty();
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    line += c;
  }
  return line;
}

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// FNV-1a: a name for the index file that stays the same from run to run.
String PathHash(const String& path) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : path) hash = (hash ^ c) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The database file's identity; raises when it cannot be looked at.
String DatabaseIdentity(const String& path) {
  const std::optional<String> identity = FileIdentity(path);
  if (!identity) throw EDatabaseError("Cannot read the notes database " + path + ": " + std::strerror(errno));
  return *identity;
}

// Copies the rows of vorn_text into the new index.
void FillIndex(SqliteDatabase& index, const String& databaseFile) {
  SqliteDatabase notes(databaseFile, true);
  SqliteStatement rows = notes.Prepare(
      "SELECT ID, COALESCE(S, ''), COALESCE(TRIM(CODE), ''), COALESCE(NAME, ''), COALESCE(TEXT, '') "
      "FROM vorn_text ORDER BY ID");
  SqliteStatement insert =
      index.Prepare("INSERT INTO notes(rowid, section, code, name, text) VALUES (?1, ?2, ?3, ?4, ?5)");
  while (rows.Step()) {
    insert.BindInt64(1, rows.Int64(0));
    for (int column = 1; column <= 4; ++column) insert.BindText(column + 1, rows.Text(column));
    insert.Step();
    insert.Reset();
  }
}

// A word form worth suggesting: letters only, three of them at least.
bool Suggestible(std::string_view form) {
  std::size_t letters = 0;
  for (unsigned char c : form) {
    if (c >= '0' && c <= '9') return false;
    letters += (c & 0xC0) != 0x80;
  }
  return letters >= 3;
}

// The word forms of the notes and how often each occurs: what suggestions
// are made from (the index holds stems only).
void FillWordForms(SqliteDatabase& index, const String& databaseFile) {
  std::unordered_map<String, std::int64_t> counts;
  SqliteDatabase notes(databaseFile, true);
  SqliteStatement rows = notes.Prepare("SELECT COALESCE(NAME, ''), COALESCE(TEXT, '') FROM vorn_text");
  while (rows.Step())
    for (int column = 0; column < 2; ++column)
      for (const StemmedWord& word : StemWords(rows.Text(column)))
        if (Suggestible(word.form)) ++counts[word.form];
  index.Execute("CREATE TABLE word_forms (form TEXT PRIMARY KEY, count INTEGER NOT NULL) WITHOUT ROWID");
  SqliteStatement insert = index.Prepare("INSERT INTO word_forms VALUES (?1, ?2)");
  for (const auto& [form, count] : counts) {
    insert.BindText(1, form);
    insert.BindInt64(2, count);
    insert.Step();
    insert.Reset();
  }
}

std::u32string CodePoints(std::string_view text) {
  std::u32string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::int32_t length = std::int32_t(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    out += c < 0 ? U'\uFFFD' : char32_t(c);
  }
  return out;
}

std::size_t EditDistance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// True when the text has a Latin letter and no Cyrillic one.
bool TypedInLatin(std::string_view text) {
  bool latin = false;
  for (const char32_t c : CodePoints(text)) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(UChar32(c), &status);
    if (script == USCRIPT_CYRILLIC) return false;
    latin |= script == USCRIPT_LATIN;
  }
  return latin;
}

// The keys of the Latin layout and the letters they give in the Russian one.
constexpr std::pair<char, const char*> kRussianKeys[] = {
    {'q', "й"}, {'w', "ц"}, {'e', "у"}, {'r', "к"}, {'t', "е"}, {'y', "н"}, {'u', "г"}, {'i', "ш"}, {'o', "щ"},
    {'p', "з"}, {'[', "х"}, {']', "ъ"}, {'a', "ф"}, {'s', "ы"}, {'d', "в"}, {'f', "а"}, {'g', "п"}, {'h', "р"},
    {'j', "о"}, {'k', "л"}, {'l', "д"}, {';', "ж"}, {'\'', "э"}, {'z', "я"}, {'x', "ч"}, {'c', "с"}, {'v', "м"},
    {'b', "и"}, {'n', "т"}, {'m', "ь"}, {',', "б"}, {'.', "ю"}, {'`', "ё"}, {'{', "х"}, {'}', "ъ"}, {':', "ж"},
    {'"', "э"}, {'<', "б"}, {'>', "ю"}, {'~', "ё"},
};

String RussianLayout(std::string_view text) {
  String out;
  for (char c : text) {
    const char key = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    const auto* found = std::find_if(std::begin(kRussianKeys), std::end(kRussianKeys),
                                     [&](const auto& pair) { return pair.first == key; });
    if (found == std::end(kRussianKeys)) out += c;
    else out += found->second;
  }
  return out;
}

// Latin read as Russian by ICU's BGN transliteration; one transliterator
// for the process, used by one thread at a time.
String LatinAsRussian(std::string_view text) {
  static std::mutex mutex;
  static std::unique_ptr<icu::Transliterator> transliterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(
        icu::Transliterator::createInstance("Latin-Russian/BGN", UTRANS_FORWARD, status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  if (!transliterator) return String(text);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
  {
    std::lock_guard lock(mutex);
    transliterator->transliterate(unicode);
  }
  String out;
  unicode.toUTF8String(out);
  return out;
}

bool IsLatinVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }

// "y" between a consonant and a vowel written twice, which BGN reads "ы"
// and the vowel: "zhivye" as "zhivyye".
String YBeforeVowelAsY(std::string_view text) {
  String out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    const char c = char(std::tolower(static_cast<unsigned char>(text[i])));
    if (c == 'y' && i > 0 && i + 1 < text.size() && std::isalpha(static_cast<unsigned char>(text[i - 1])) &&
        !IsLatinVowel(char(std::tolower(static_cast<unsigned char>(text[i - 1])))) &&
        IsLatinVowel(char(std::tolower(static_cast<unsigned char>(text[i + 1])))))
      out += text[i];
  }
  return out;
}

}  // namespace

std::vector<String> QueryReadings(std::string_view query) {
  std::vector<String> readings = {String(query)};
  if (!TypedInLatin(query)) return readings;
  for (const String& reading : {RussianLayout(query), LatinAsRussian(query), LatinAsRussian(YBeforeVowelAsY(query))})
    if (std::find(readings.begin(), readings.end(), reading) == readings.end()) readings.push_back(reading);
  return readings;
}

String ForgivingExpression(std::string_view query) {
  std::vector<String> expressions;
  for (const String& reading : QueryReadings(query)) {
    String expression = MatchExpression(reading);
    if (!expression.empty() && std::find(expressions.begin(), expressions.end(), expression) == expressions.end())
      expressions.push_back(std::move(expression));
  }
  if (expressions.size() == 1) return expressions.front();
  String any;
  for (const String& expression : expressions) any += (any.empty() ? "(" : " OR (") + expression + ")";
  return any;
}

String UserCacheFolder() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return String(home ? home : "") + "/.cache";
}

String HostCacheFolder() { return UserCacheFolder() + "/qavhost"; }

String MatchExpression(std::string_view words) {
  String expression;
  while (!words.empty()) {
    const std::size_t open = words.find('"');
    const std::size_t close = open == std::string_view::npos ? open : words.find('"', open + 1);
    if (close == std::string_view::npos) {
      AppendWords(expression, words, false);
      break;
    }
    AppendWords(expression, words.substr(0, open), false);
    AppendWords(expression, words.substr(open + 1, close - open - 1), true);
    words.remove_prefix(close + 1);
  }
  return expression;
}

String HitLine(const NotesHit& hit) {
  String code = hit.code;
  if (code.empty()) code = "Раздел " + SectionNumeral(hit.section);
  return code + "\t" + hit.name + "\t" + hit.snippet;
}

std::optional<String> CodePrefix(std::string_view query) {
  String digits;
  for (char c : query) {
    if (IsCodeSeparator(c)) continue;
    if (c < '0' || c > '9') return std::nullopt;
    digits += c;
  }
  if (digits.size() < 2 || digits.size() > 10) return std::nullopt;
  return digits;
}

namespace {

// The word hits; they leave out the levels listed by their code.
const String kWordHits = "FROM notes WHERE notes MATCH ?1 AND (?5 = '' OR substr(code, 1, length(?5)) <> ?5) ";

// The word hits in order: the levels whose names hold every word first, the
// wider level first among them (heading 0101 "Лошади, ослы, мулы и лошаки
// живые" before its subheadings "Лошади: прочие"), then by rank. The order
// is found over the row ids alone; the passages are made for the page only.
const String kSearchStatement =
    "WITH ranked AS (SELECT rowid AS id, row_number() OVER (ORDER BY CASE WHEN named THEN length(code) "
    "ELSE 99 END, rank, rowid) AS position FROM (SELECT rowid, code, rank, "
    "rowid IN (SELECT rowid FROM notes WHERE notes MATCH 'name : (' || ?1 || ')') AS named " +
    kWordHits +
    ")), "
    "page AS (SELECT id, position FROM ranked WHERE position > ?6 ORDER BY position LIMIT ?4) "
    // The dozen words around the best match of the text, and of the name.
    "SELECT rowid, section, code, name, passage(notes, 3, ?2, ?3, '…', 12), passage(notes, 2, ?2, ?3, '…', 12) "
    "FROM page JOIN notes ON notes.rowid = page.id WHERE notes MATCH ?1 ORDER BY position";

}  // namespace

const char* const NotesSearchIndex::kSearchSql = kSearchStatement.c_str();

NotesSearchIndex::NotesSearchIndex(String databaseFile, String indexFolder)
    : databaseFile_(std::move(databaseFile)), indexFolder_(std::move(indexFolder)) {
  std::error_code ec;
  const fs::path absolute = fs::weakly_canonical(fs::absolute(databaseFile_), ec);
  databaseKey_ = ec ? databaseFile_ : absolute.string();
  indexFile_ = indexFolder_ + "/notes-" + PathHash(databaseKey_) + ".fts";
  OpenCurrent();
}

NotesSearchIndex::~NotesSearchIndex() = default;

void NotesSearchIndex::OpenCurrent(bool rebuild) {
  const String identity = DatabaseIdentity(databaseFile_);
  if (!rebuild && index_ && identity == identity_) return;
  search_ = SqliteStatement();
  count_ = SqliteStatement();
  codes_ = SqliteStatement();
  occurs_ = SqliteStatement();
  forms_ = SqliteStatement();
  index_.reset();
  notSaved_.clear();
  if (rebuild || !OpenExisting(identity)) {
    Build(identity);
    if (!index_ && !OpenExisting(identity)) throw EDatabaseError("Cannot read the search index " + indexFile_);
  }
  identity_ = identity;
  search_ = index_->Prepare(kSearchSql);
  count_ = index_->Prepare(String("SELECT count(*) ") + kWordHits);
  codes_ = index_->Prepare(
      "SELECT rowid, section, code, name, count(*) OVER () FROM notes WHERE code <> '' AND substr(code, 1, length(?1)) = ?1 "
      "ORDER BY length(code), code, rowid LIMIT ?2 OFFSET ?3");
  occurs_ = index_->Prepare("SELECT 1 FROM notes WHERE notes MATCH ?1 LIMIT 1");
  forms_ = index_->Prepare("SELECT form, count FROM word_forms WHERE form >= ?1 AND form < ?2");
}

bool NotesSearchIndex::OpenExisting(const String& identity) {
  std::error_code ec;
  if (!fs::exists(indexFile_, ec)) return false;
  try {
    auto index = std::make_unique<SqliteDatabase>(indexFile_, true);
    RegisterStemTokenizer(index->Handle());
    RegisterPassageFunction(index->Handle());
    SqliteStatement info = index->Prepare("SELECT key, value FROM index_info");
    String format, madeFrom, database;
    while (info.Step()) {
      const std::string_view key = info.Text(0);
      if (key == "format") format = info.Text(1);
      if (key == "identity") madeFrom = info.Text(1);
      if (key == "database") database = info.Text(1);
    }
    if (format != kIndexFormat || madeFrom != identity || database != databaseKey_) return false;
    index_ = std::move(index);
    return true;
  } catch (const EDatabaseError&) {
    // Not an index of ours, or a damaged one: it is built anew.
    return false;
  }
}

void NotesSearchIndex::Fill(SqliteDatabase& index, const String& identity) const {
  RegisterStemTokenizer(index.Handle());
  index.Execute("BEGIN");
  index.Execute(String("CREATE VIRTUAL TABLE notes USING fts5(section UNINDEXED, code UNINDEXED, name, text, "
                       "tokenize = '") + kStemTokenizerName + "')");
  index.Execute(String("INSERT INTO notes(notes, rank) VALUES ('rank', '") + kRanking + "')");
  index.Execute("CREATE TABLE index_info (key TEXT PRIMARY KEY, value TEXT)");
  SqliteStatement info = index.Prepare("INSERT INTO index_info VALUES (?1, ?2)");
  const std::pair<const char*, String> entries[] = {
      {"format", kIndexFormat}, {"identity", identity}, {"database", databaseKey_}};
  for (const auto& [key, value] : entries) {
    info.BindText(1, key);
    info.BindText(2, value);
    info.Step();
    info.Reset();
  }
  FillIndex(index, databaseFile_);
  FillWordForms(index, databaseFile_);
  index.Execute("INSERT INTO notes(notes) VALUES ('optimize')");
  index.Execute("COMMIT");
}

void NotesSearchIndex::Build(const String& identity) {
  // Why the index folder cannot take the index: it cannot be made, or no
  // file can be made in it. A write that fails once the file is made (a
  // full disk) fails the build instead.
  String closed;
  std::error_code ec;
  fs::create_directories(indexFolder_, ec);
  if (ec) closed = ec.message();
  bool made = false;
  if (closed.empty()) {
    try {
      ReplaceFileAtomically(indexFile_, [&](const String& temporary) {
        made = true;
        SqliteDatabase index(temporary, false);
        // The file is synced once, whole, before it is renamed into place.
        index.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
        Fill(index, identity);
      });
      return;
    } catch (const ESqliteError& e) {
      throw EDatabaseError("Cannot index the notes of " + databaseFile_ + " into " + indexFile_ + ": " + e.Message());
    } catch (const EOSError& e) {
      if (made) throw;
      closed = std::strerror(e.ErrorCode());
    }
  }
  try {
    auto index = std::make_unique<SqliteDatabase>(":memory:", false);
    Fill(*index, identity);
    RegisterPassageFunction(index->Handle());
    index_ = std::move(index);
  } catch (const ESqliteError& e) {
    throw EDatabaseError("Cannot index the notes of " + databaseFile_ + ": " + e.Message());
  }
  notSaved_ = "Cannot save the search index " + indexFile_ + ": " + closed;
}

namespace {

// Whether SQLite found a file damaged (a page, a full-text segment, or not a
// database at all), rather than failing to reach it.
bool IsDamage(const EEngineError& e) {
  const int primary = e.Code() & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace

void NotesSearchIndex::RebuildDamaged() {
  std::lock_guard lock(mutex_);
  // Not opened again: the damaged file would pass for the database's index
  // (its own record is whole).
  OpenCurrent(true);
}

std::vector<NotesHit> NotesSearchIndex::Search(std::string_view words, int limit, std::string_view openMark,
                                               std::string_view closeMark) {
  return Find(words, 0, limit, openMark, closeMark).hits;
}

NotesSearchPage NotesSearchIndex::Find(std::string_view query, std::int64_t offset, int limit,
                                       std::string_view openMark, std::string_view closeMark) {
  const auto failure = [&](const EEngineError& e) {
    return EDatabaseError("Cannot search the index " + indexFile_ + ": " + e.Message());
  };
  try {
    return FindOnce(query, offset, limit, openMark, closeMark);
  } catch (const EEngineError& e) {
    if (!IsDamage(e)) throw failure(e);
  }
  RebuildDamaged();
  try {
    return FindOnce(query, offset, limit, openMark, closeMark);
  } catch (const EEngineError& e) {
    throw failure(e);
  }
}

NotesSearchPage NotesSearchIndex::FindOnce(std::string_view query, std::int64_t offset, int limit,
                                           std::string_view openMark, std::string_view closeMark) {
  NotesSearchPage page;
  const String expression = ForgivingExpression(query);
  const String prefix = CodePrefix(query).value_or(String());
  if ((expression.empty() && prefix.empty()) || limit <= 0 || offset < 0) return page;
  std::lock_guard lock(mutex_);
  OpenCurrent();
  std::int64_t codeHits = 0;
  if (!prefix.empty()) {
    codes_.BindText(1, prefix);
    codes_.BindInt64(2, limit);
    codes_.BindInt64(3, offset);
    const ScopeGuard reset([&] { codes_.Reset(); });
    while (codes_.Step()) {
      page.hits.push_back({codes_.Int64(0), String(codes_.Text(1)), String(codes_.Text(2)), String(codes_.Text(3)), ""});
      codeHits = codes_.Int64(4);
    }
    // Past the page's last code hit, the count needs asking for.
    if (page.hits.empty()) {
      codes_.Reset();
      codes_.BindText(1, prefix);
      codes_.BindInt64(2, 1);
      codes_.BindInt64(3, 0);
      if (codes_.Step()) codeHits = codes_.Int64(4);
    }
  }
  page.total = codeHits;
  if (expression.empty()) return page;
  const std::int64_t wordOffset = std::max<std::int64_t>(0, offset - codeHits);
  const int wordLimit = limit - int(page.hits.size());
  int words = 0;
  search_.BindText(1, expression);
  search_.BindText(2, openMark);
  search_.BindText(3, closeMark);
  search_.BindInt64(4, wordLimit);
  search_.BindText(5, prefix);
  search_.BindInt64(6, wordOffset);
  {
    const ScopeGuard reset([&] { search_.Reset(); });
    for (; wordLimit > 0 && search_.Step(); ++words) {
      // The passage of the text, unless the name shows more of the words.
      const std::string_view text = search_.Text(4), name = search_.Text(5);
      const std::string_view passage = Count(text, openMark) >= Count(name, openMark) ? text : name;
      page.hits.push_back({search_.Int64(0), String(search_.Text(1)), String(search_.Text(2)),
                           String(search_.Text(3)), OneLine(passage)});
    }
  }
  // A page of word hits that ends before its limit tells their count.
  if (words < wordLimit && (words > 0 || wordOffset == 0)) {
    page.total = codeHits + wordOffset + words;
  } else {
    count_.BindText(1, expression);
    count_.BindText(5, prefix);
    const ScopeGuard reset([&] { count_.Reset(); });
    if (count_.Step()) page.total = codeHits + count_.Int64(0);
  }
  if (page.total == 0) Suggest(query, page);
  return page;
}

bool NotesSearchIndex::Matches(const String& expression) {
  if (expression.empty()) return false;
  occurs_.BindText(1, expression);
  const ScopeGuard reset([&] { occurs_.Reset(); });
  return occurs_.Step();
}

String NotesSearchIndex::NearestForm(const String& form) {
  const std::u32string word = CodePoints(form);
  if (word.size() < 3) return {};
  // Forms that begin with the word's first two letters: from them up to
  // where the last byte of that beginning is one more.
  String from;
  for (const char32_t c : word.substr(0, 2)) {
    char buffer[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(buffer, n, UChar32(c));
    from.append(buffer, std::size_t(n));
  }
  String to = from;
  if (static_cast<unsigned char>(to.back()) == 0xFF) return {};
  to.back() = char(static_cast<unsigned char>(to.back()) + 1);
  const std::size_t most = word.size() <= 5 ? 1 : 2;
  String best;
  std::size_t bestDistance = most + 1;
  std::int64_t bestCount = 0;
  forms_.BindText(1, from);
  forms_.BindText(2, to);
  const ScopeGuard reset([&] { forms_.Reset(); });
  while (forms_.Step()) {
    const std::size_t distance = EditDistance(word, CodePoints(forms_.Text(0)));
    const std::int64_t count = forms_.Int64(1);
    if (distance < bestDistance || (distance == bestDistance && count > bestCount)) {
      best = String(forms_.Text(0));
      bestDistance = distance;
      bestCount = count;
    }
  }
  return best;
}

void NotesSearchIndex::Suggest(std::string_view query, NotesSearchPage& page) {
  const std::vector<StemmedWord> words = StemWords(query);
  String suggestion;
  std::size_t at = 0, unknown = 0;
  bool changed = false;
  for (const StemmedWord& word : words) {
    const std::string_view typed = query.substr(word.begin, word.end - word.begin);
    suggestion.append(query.substr(at, word.begin - at));
    at = word.end;
    if (Matches(ForgivingExpression(typed))) {
      suggestion.append(typed);
      continue;
    }
    ++unknown;
    const String nearest = NearestForm(word.form);
    changed |= !nearest.empty();
    suggestion.append(nearest.empty() ? String(typed) : nearest);
  }
  suggestion.append(query.substr(std::min(at, query.size())));
  page.unknownWords = !words.empty() && unknown == words.size();
  if (changed && Matches(ForgivingExpression(suggestion))) page.suggestion = suggestion;
}
