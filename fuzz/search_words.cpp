// The words a user types into a search. Whatever they are, the words the
// tokenizer finds lie inside the text, in order, each with a term; and the
// query made of them is one that FTS5 runs (never a syntax error).
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/notes/notes_search.h"
#include "host/notes/stem_tokenizer.h"

namespace {

sqlite3_stmt* MatchStatement() {
  static sqlite3_stmt* stmt = [] {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    RegisterStemTokenizer(db);
    sqlite3_exec(db,
                 "CREATE VIRTUAL TABLE notes USING fts5(name, text, tokenize = 'vorn_stem');"
                 "INSERT INTO notes VALUES ('Лошади живые', 'Кофе без кофеина; horses and AND OR NOT')",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rowid FROM notes WHERE notes MATCH ?1", -1, &prepared, nullptr) != SQLITE_OK)
      std::abort();
    return prepared;
  }();
  return stmt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t after = 0;
  for (const StemmedWord& word : StemWords(text)) {
    if (word.begin < after || word.end <= word.begin || word.end > text.size() || word.term.empty()) std::abort();
    after = word.end;
  }
  const String expression = MatchExpression(text);
  if (expression.empty()) return 0;
  sqlite3_stmt* stmt = MatchStatement();
  sqlite3_bind_text(stmt, 1, expression.data(), int(expression.size()), SQLITE_STATIC);
  int rc = SQLITE_ROW;
  while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE) std::abort();
  sqlite3_reset(stmt);
  return 0;
}
