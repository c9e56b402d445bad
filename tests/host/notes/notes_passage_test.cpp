// The passage of a search hit: which window of a column it shows, that it
// weighs only the first matches of a row (so a row full of one word costs
// no more than the word's first matches), and what a search prints for
// such a row.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "host/notes/notes_passage.h"
#include "host/notes/notes_search.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs `sql` on the database file, with `text` bound to ?1 when given.
void RunOn(const String& database, const char* sql, const String& text = {}) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  if (!text.empty()) sqlite3_bind_text(statement, 1, text.c_str(), int(text.size()), SQLITE_STATIC);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// Hands over the matches of a list, counting the calls.
struct Matches {
  std::vector<PassageMatch> list;
  std::size_t calls = 0;
  std::function<bool(PassageMatch&)> Next() {
    return [this](PassageMatch& m) {
      if (calls++ >= list.size()) return false;
      m = list[calls - 1];
      return true;
    };
  }
};

}  // namespace

TEST(PassagePlan, ShowsTheWindowWithTheMostPhrasesFromItsSentenceOrCentred) {
  struct Case {
    const char* what;
    std::vector<PassageMatch> matches;
    int columnTokens;
    std::vector<int> sentences;
    int start;
  };
  const Case cases[] = {
      {"no match", {}, 100, {0}, 0},
      {"one match, centred", {{50, 1, 0}}, 100, {0}, 45},
      {"from the match's sentence", {{50, 1, 0}}, 100, {0, 47}, 47},
      {"a match that begins its sentence, centred", {{50, 1, 0}}, 100, {0, 47, 50}, 45},
      {"a sentence too far back is no better", {{50, 1, 0}}, 100, {0, 30}, 45},
      {"two phrases beat many matches of one",
       {{2, 1, 0}, {4, 1, 0}, {6, 1, 0}, {40, 1, 0}, {43, 2, 1}}, 100, {0}, 37},
      {"the column's end holds the window", {{97, 1, 0}}, 100, {0}, 88},
      {"a column shorter than a passage", {{5, 1, 0}}, 8, {0, 3}, 0},
      {"at the column's start", {{3, 1, 0}}, 100, {0}, 0},
  };
  for (const Case& c : cases) {
    Matches matches{c.matches};
    const PassagePlan plan = PlanPassage(matches.Next(), 12, c.columnTokens, c.sentences);
    EXPECT_EQ(plan.start, c.start) << c.what;
    for (const PassageMatch& m : plan.matches) {
      EXPECT_LT(m.token, plan.start + 12) << c.what;
      EXPECT_GT(m.token + m.tokens, plan.start) << c.what;
    }
  }
}

TEST(PassagePlan, WeighsOnlyTheFirstMatchesOfARow) {
  // A million matches, every other token: only the weighed ones and those
  // within a window of the last of them are asked for.
  Matches matches;
  for (int i = 0; i < 1000000; ++i) matches.list.push_back({2 * i, 1, 0});
  const PassagePlan plan = PlanPassage(matches.Next(), 12, 2000000, {0});
  EXPECT_LE(matches.calls, std::size_t(kWeighedMatches + 12 / 2 + 1));
  EXPECT_EQ(plan.start, 0);
  ASSERT_EQ(plan.matches.size(), 6u);
  EXPECT_EQ(plan.matches.back().token, 10);
}

TEST(PassagePlan, ARowFullOfOneWordIsFoundWithItsPassage) {
  // 200,000 times the word in one row: weighing every match against every
  // other, as FTS5's snippet() does, took hours here.
  ScratchDir scratch;
  const String database = (scratch.Path() / "vorn.db3").string();
  String text = "Табун. ";
  for (int i = 0; i < 200000; ++i) text += i % 2 ? "лошадь, " : "лошади ";
  RunOn(database, "CREATE TABLE vorn_text (ID INTEGER PRIMARY KEY, S, G, P, CODE, NAME, TEXT)");
  RunOn(database, "INSERT INTO vorn_text VALUES (1, '01', '01', '01', '0101', 'Табуны', ?1)", text);

  NotesSearchIndex index(database, (scratch.Path() / "cache").string());
  const std::vector<NotesHit> hits = index.Search("лошадей", 10);
  ASSERT_EQ(hits.size(), 1u);
  // snippet() starts it likewise: at the sentence of the second match,
  // which the first begins.
  EXPECT_EQ(hits[0].snippet, "…[лошади] [лошадь], [лошади] [лошадь], [лошади] [лошадь], [лошади] [лошадь], "
                             "[лошади] [лошадь], [лошади] [лошадь]…");
}

TEST(PassagePlan, ThePassagesOfTheSampleAreThoseOfSnippet) {
  ScratchDir scratch;
  const String database = (scratch.Path() / "vorn.db3").string();
  fs::copy_file(String(QAV_MODULE_DIR) + "/vorn.db3", database);
  String text = "Табун. ";
  for (int i = 0; i < 40; ++i) text += i % 3 ? "лошадь, " : "кони. Лошади ";
  RunOn(database, "INSERT INTO vorn_text VALUES (100000, '01', '01', '01', '0199', 'Табуны', ?1)", text);

  NotesSearchIndex index(database, (scratch.Path() / "cache").string());
  sqlite3_stmt* both = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(index.Handle(),
                               "SELECT rowid, snippet(notes, 3, '[', ']', '…', 12), passage(notes, 3, '[', ']', '…', 12), "
                               "snippet(notes, 2, '<', '>', '...', 5), passage(notes, 2, '<', '>', '...', 5) "
                               "FROM notes WHERE notes MATCH ?1",
                               -1, &both, nullptr),
            SQLITE_OK);
  int rows = 0;
  for (const char* words : {"лошадь", "кофе", "живые животные", "\"без кофеина\"", "мед натуральный", "товарная позиция",
                            "в", "кони лошади"}) {
    const String expression = MatchExpression(words);
    sqlite3_bind_text(both, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(both) == SQLITE_ROW) {
      ++rows;
      for (const int column : {1, 3})
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(both, column + 1)),
                     reinterpret_cast<const char*>(sqlite3_column_text(both, column)))
            << words << ", row " << sqlite3_column_int64(both, 0);
    }
    sqlite3_reset(both);
  }
  sqlite3_finalize(both);
  EXPECT_GT(rows, 50);
}
