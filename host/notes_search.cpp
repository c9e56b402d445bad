#include "host/notes_search.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/file_identity.h"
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

const char* const NotesSearchIndex::kSearchSql =
    // The dozen words around the best match of the text, and of the name.
    "SELECT rowid, section, code, name, snippet(notes, 3, ?2, ?3, '…', 12), snippet(notes, 2, ?2, ?3, '…', 12) "
    "FROM notes "
    "WHERE notes MATCH ?1 ORDER BY rank, rowid LIMIT ?4";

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
  const String identity = DatabaseIdentity(databaseFile_);
  if (index_ && identity == identity_) return;
  search_ = SqliteStatement();
  index_.reset();
  if (!OpenExisting(identity)) {
    Build(identity);
    if (!OpenExisting(identity)) throw EDatabaseError("Cannot read the search index " + indexFile_);
  }
  identity_ = identity;
  search_ = index_->Prepare(kSearchSql);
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
  const String expression = MatchExpression(words);
  std::vector<NotesHit> hits;
  if (expression.empty() || limit <= 0) return hits;
  std::lock_guard lock(mutex_);
  OpenCurrent();
  search_.BindText(1, expression);
  search_.BindText(2, openMark);
  search_.BindText(3, closeMark);
  search_.BindInt64(4, limit);
  const ScopeGuard reset([&] { search_.Reset(); });
  while (search_.Step()) {
    // The passage of the text, unless the name shows more of the words.
    const std::string_view text = search_.Text(4), name = search_.Text(5);
    const std::string_view passage = Count(text, openMark) >= Count(name, openMark) ? text : name;
    hits.push_back(
        {search_.Int64(0), String(search_.Text(1)), String(search_.Text(2)), String(search_.Text(3)), OneLine(passage)});
  }
  return hits;
}
