#include "host/notes_search.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/notes_text.h"
#include "host/stem_tokenizer.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/scope_guard.h"

namespace fs = std::filesystem;

namespace {

// Changes whenever what the index holds or how its words are made changes,
// so that an index of an older host is built anew.
constexpr const char* kIndexFormat = "2";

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

// What tells one state of a file from another: the file itself (device and
// inode: another file put in its place differs), its size and its times of
// change to the nanosecond.
String FileIdentity(const String& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    throw EDatabaseError("Cannot read the notes database " + path + ": " + std::strerror(errno));
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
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

}  // namespace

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
    if (c == ' ' || c == '.' || c == '\t') continue;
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
    "SELECT rowid, section, code, name, snippet(notes, 3, ?2, ?3, '…', 12), snippet(notes, 2, ?2, ?3, '…', 12) "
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

void NotesSearchIndex::OpenCurrent() {
  const String identity = FileIdentity(databaseFile_);
  if (index_ && identity == identity_) return;
  search_ = SqliteStatement();
  count_ = SqliteStatement();
  codes_ = SqliteStatement();
  index_.reset();
  if (!OpenExisting(identity)) {
    Build(identity);
    if (!OpenExisting(identity)) throw EDatabaseError("Cannot read the search index " + indexFile_);
  }
  identity_ = identity;
  search_ = index_->Prepare(kSearchSql);
  count_ = index_->Prepare(String("SELECT count(*) ") + kWordHits);
  codes_ = index_->Prepare(
      "SELECT rowid, section, code, name, count(*) OVER () FROM notes WHERE code <> '' AND substr(code, 1, length(?1)) = ?1 "
      "ORDER BY length(code), code, rowid LIMIT ?2 OFFSET ?3");
}

bool NotesSearchIndex::OpenExisting(const String& identity) {
  std::error_code ec;
  if (!fs::exists(indexFile_, ec)) return false;
  try {
    auto index = std::make_unique<SqliteDatabase>(indexFile_, true);
    RegisterStemTokenizer(index->Handle());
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

void NotesSearchIndex::Build(const String& identity) {
  std::error_code ec;
  fs::create_directories(indexFolder_, ec);
  if (ec) throw EDatabaseError("Cannot make the folder " + indexFolder_ + ": " + ec.message());
  try {
    ReplaceFileAtomically(indexFile_, [&](const String& temporary) {
      SqliteDatabase index(temporary, false);
      RegisterStemTokenizer(index.Handle());
      // The file is synced once, whole, before it is renamed into place.
      index.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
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
      index.Execute("INSERT INTO notes(notes) VALUES ('optimize')");
      index.Execute("COMMIT");
    });
  } catch (const ESqliteError& e) {
    throw EDatabaseError("Cannot index the notes of " + databaseFile_ + " into " + indexFile_ + ": " + e.Message());
  }
}

std::vector<NotesHit> NotesSearchIndex::Search(std::string_view words, int limit, std::string_view openMark,
                                               std::string_view closeMark) {
  return Find(words, 0, limit, openMark, closeMark).hits;
}

NotesSearchPage NotesSearchIndex::Find(std::string_view query, std::int64_t offset, int limit,
                                       std::string_view openMark, std::string_view closeMark) {
  NotesSearchPage page;
  const String expression = MatchExpression(query);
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
    return page;
  }
  count_.BindText(1, expression);
  count_.BindText(5, prefix);
  const ScopeGuard reset([&] { count_.Reset(); });
  if (count_.Step()) page.total = codeHits + count_.Int64(0);
  return page;
}
