// Word search over the explanatory notes: the host's own full-text index of
// a notes database (the table vorn_text: the name and the text of every
// level of the nomenclature), ranked by BM25 with a level's name weighted
// above its text.
//
// The index is a side file of the host's, never part of the notes database:
// a read-only database cannot take one, and an index with the host's own
// tokenizer (host/notes/stem_tokenizer.h) inside the database would stop every
// other program from writing the table. It lives in the host's cache folder,
// one file per database file, named after the database's path. It is built
// on first use and built anew whenever the database file is not the one it
// was made from (another file put in its place, or the file changed); it is
// written beside its final name and renamed into place, so a reader never
// meets half an index. Where the cache folder cannot take it (it cannot be
// made, or is not writable), the index is built in memory instead, for as
// long as the object lives. The database file is only ever read.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "host/db/sqlite_database.h"
#include "platform/rtl/text_types.h"

// The user's cache folder: $XDG_CACHE_HOME when it names an absolute path,
// else ~/.cache.
String UserCacheFolder();
// The folder of the host's own cache files: "qavhost" in the user's cache
// folder.
String HostCacheFolder();

// The user's words as an FTS5 query that means what the user typed: every
// word must occur, and words in quotation marks must occur as that phrase.
// Nothing the user types is FTS5 syntax: operators, column filters, "*" and
// brackets only part words, and a quotation mark without its pair is no
// phrase. Empty when the words hold no word at all.
String MatchExpression(std::string_view words);

// The readings of a query typed in Latin letters (and no Cyrillic one), in
// order: the query as typed (Latin terms occur in the notes), the keys of a
// Russian keyboard typed with the Latin layout on ("kjiflb" is "лошади"),
// and the Latin read as Russian by ICU's "Latin-Russian/BGN" ("loshadi",
// "kofe"), once more with "y" before a vowel read as "ы" as well ("zhivye"
// is "живые", which BGN reads "живе"). Any other query is its only reading.
std::vector<String> QueryReadings(std::string_view query);
// What Find matches: every reading's words (MatchExpression), any of the
// readings. Empty when no reading holds a word.
String ForgivingExpression(std::string_view query);

// The digits of a query that is a code or the start of one (2 to 10 digits,
// with the blanks and points that parts of a code take), else nothing.
std::optional<String> CodePrefix(std::string_view query);

// A level of the nomenclature that matches.
struct NotesHit {
  std::int64_t id = 0;  // the ID of its row in vorn_text
  String section;       // S: the number of its section
  String code;          // CODE: empty for a section
  String name;
  // Its best passage, one line, the matched words between the marks given
  // to Search: from its text, or its name when the name shows more of them;
  // empty for a level found by its code.
  String snippet;
};

// One page of the levels that match a query, and how many match in all.
struct NotesSearchPage {
  std::vector<NotesHit> hits;
  std::int64_t total = 0;
  // When nothing matches: the query with each word that the notes do not
  // hold replaced by the nearest form of a word they hold, when that query
  // finds something; else empty.
  String suggestion;
  // When nothing matches: no word of the query occurs in the notes.
  bool unknownWords = false;
};

// How a hit reads on one line: the code (the section as "Раздел XI" for a
// section), its name and its snippet, parted by tabs.
String HitLine(const NotesHit& hit);

class NotesSearchIndex {
 public:
  // The index of the notes database at `databaseFile`, kept in
  // `indexFolder` (made when missing). Builds the index when it is missing
  // or stale, in memory when the folder cannot take it (NotSaved). Raises
  // EDatabaseError, naming the file, when the database cannot be read or
  // indexed, or a write of the index fails part of the way.
  NotesSearchIndex(String databaseFile, String indexFolder);
  ~NotesSearchIndex();
  NotesSearchIndex(const NotesSearchIndex&) = delete;
  NotesSearchIndex& operator=(const NotesSearchIndex&) = delete;

  const String& DatabaseFile() const { return databaseFile_; }
  const String& IndexFile() const { return indexFile_; }
  // Why the index last built is kept in memory, in one line naming the index
  // file ("Cannot save the search index FILE: reason"); empty when it was
  // saved or read from the file. Changes only while the index is built
  // anew, so read it where no other thread searches.
  const String& NotSaved() const { return notSaved_; }

  // The levels that match `query`, best first, from the `offset`th on, up to
  // `limit` of them. When the query is a code or the start of one
  // (CodePrefix), the levels whose codes begin with it come first, the
  // shortest code first; then the levels whose names or texts hold the
  // words of one of its readings (ForgivingExpression). When nothing
  // matches, a suggestion from the table of the notes' word forms. Rebuilds
  // the index first when the database file has changed since, and once when
  // SQLite finds the index damaged. A failure of the index raises
  // EDatabaseError naming the index file. Safe to call from several threads.
  NotesSearchPage Find(std::string_view query, std::int64_t offset, int limit, std::string_view openMark = "[",
                       std::string_view closeMark = "]");
  // The first `limit` levels of Find.
  std::vector<NotesHit> Search(std::string_view words, int limit, std::string_view openMark = "[",
                               std::string_view closeMark = "]");

  // The statement of the word hits, with its parameters: ?1 the MATCH
  // expression, ?2 and ?3 the marks, ?4 the limit, ?5 a code prefix whose
  // levels it leaves out ('' for none), ?6 the offset. Columns: ID, S,
  // CODE, NAME, the passages of the text and of the name.
  static const char* const kSearchSql;
  // The index's own connection, with the tokenizer registered on it.
  sqlite3* Handle() const { return index_->Handle(); }

 private:
  // Opens the index file when it belongs to the database as it is now;
  // builds it anew otherwise, or always when `rebuild`.
  void OpenCurrent(bool rebuild = false);
  // Builds anew an index that SQLite found damaged, and opens it.
  void RebuildDamaged();
  // Find on the index as it is.
  NotesSearchPage FindOnce(std::string_view query, std::int64_t offset, int limit, std::string_view openMark,
                           std::string_view closeMark);
  bool OpenExisting(const String& identity);
  // Builds the index of the database as it is now: into the index file, or
  // into index_ in memory when the folder cannot take it.
  void Build(const String& identity);
  // Fills `index`, an empty database, with the index.
  void Fill(SqliteDatabase& index, const String& identity) const;
  // The suggestion and the unknown words of a query that matches nothing.
  void Suggest(std::string_view query, NotesSearchPage& page);
  // The form of a word of the notes nearest to `form`, or empty.
  String NearestForm(const String& form);
  bool Matches(const String& expression);

  String databaseFile_;
  String indexFolder_;
  String databaseKey_;  // the database file's absolute path: what the index is named after
  String indexFile_;
  String identity_;  // of the database file the open index was made from
  String notSaved_;
  std::unique_ptr<SqliteDatabase> index_;
  SqliteStatement search_;
  SqliteStatement count_;   // of the word hits: ?1 and ?5 as search_
  SqliteStatement codes_;   // the levels under a code prefix ?1, with their count; ?2 limit, ?3 offset
  SqliteStatement occurs_;  // a level that matches ?1
  SqliteStatement forms_;   // the word forms from ?1 up to ?2, with their counts
  std::mutex mutex_;
};
