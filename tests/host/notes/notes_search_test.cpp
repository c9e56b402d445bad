// Word search over the notes: the stemming tokenizer, the user's words as a
// query, the side index of a notes database (where it lives, when it is
// built anew, that the database file stays as it was) and `qavhost search`.
// Each test works on a copy of the sample database in a folder of its own,
// with a cache folder of its own.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "host/notes/notes_search.h"
#include "host/notes/stem_tokenizer.h"
#include "tests/support/run_qavhost.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const String kSampleDatabase = String(QAV_MODULE_DIR) + "/vorn.db3";


std::set<String> Listing(const fs::path& folder) {
  std::set<String> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

void Exec(const String& file, const String& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// A folder of the test's own with a copy of the sample database in it and a
// cache folder beside.
class SearchTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "notes");
    fs::copy_file(kSampleDatabase, Database());
  }

  String Database() const { return (root_ / "notes" / "vorn.db3").string(); }
  String Cache() const { return (root_ / "cache").string(); }

  // The codes of the hits, best first.
  static std::vector<String> Codes(const std::vector<NotesHit>& hits) {
    std::vector<String> codes;
    for (const NotesHit& hit : hits) codes.push_back(hit.code.empty() ? "S" + hit.section : hit.code);
    return codes;
  }
  static bool Has(const std::vector<String>& codes, const String& code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }

  ScratchDir scratch_;
  fs::path root_ = scratch_.Path();
};

}  // namespace

TEST(StemTokenizer, FoldsCaseAndYoAndStemsBothLanguages) {
  const auto term = [](std::string_view word) {
    const std::vector<StemmedWord> words = StemWords(word);
    return words.size() == 1 ? words[0].term : "<" + std::to_string(words.size()) + " words>";
  };
  EXPECT_EQ(term("лошадь"), term("лошади"));
  EXPECT_EQ(term("лошадь"), term("лошадей"));
  EXPECT_EQ(term("лошадь"), term("ЛОШАДЯМИ"));
  EXPECT_EQ(term("мёд"), term("мед"));
  EXPECT_EQ(term("ЁЖ"), term("еж"));
  EXPECT_EQ(term("horses"), term("Horse"));
  EXPECT_EQ(term("мо́локо"), term("молоко"));  // a stress mark is no letter
  EXPECT_NE(term("лошадь"), term("лось"));
  EXPECT_EQ(term("0101"), "0101");
}

TEST(StemTokenizer, WordsKeepTheirPlaceInTheText) {
  const String text = "Лошади, ослы (товарная позиция 0101)*; «мулы»";
  const std::vector<StemmedWord> words = StemWords(text);
  std::vector<String> originals;
  for (const StemmedWord& word : words) originals.push_back(text.substr(word.begin, word.end - word.begin));
  EXPECT_EQ(originals, (std::vector<String>{"Лошади", "ослы", "товарная", "позиция", "0101", "мулы"}));
  // Bytes that are not UTF-8 part words and never end the text early.
  EXPECT_EQ(StemWords("кофе\xff\xfe" "чай").size(), 2u);
}

TEST(MatchExpression, TheUsersCharactersAreNeverSyntax) {
  struct Case {
    const char* words;
    const char* expression;
  };
  const Case cases[] = {
      {"лошади ослы", R"("лошади" "ослы")"},
      {R"("кофе без кофеина")", R"("кофе без кофеина")"},
      {R"(чай "кофе  без кофеина" мате)", R"("чай" "кофе без кофеина" "мате")"},
      {R"("кофе без)", R"("кофе" "без")"},  // a quotation mark without its pair
      {"лошад*", R"("лошад")"},
      {"name:кофе OR чай NOT (мате) ^рис -мед +мёд NEAR/2", R"("name" "кофе" "OR" "чай" "NOT" "мате" "рис" "мед" "мёд" "NEAR" "2")"},
      {R"("")", ""},
      {"* : ( ) \" -", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchExpression(c.words), c.expression) << c.words;
}

TEST_F(SearchTest, TableOfQueriesOnTheSample) {
  NotesSearchIndex index(Database(), Cache());
  const auto codes = [&](std::string_view words) { return Codes(index.Search(words, 1000)); };
  ASSERT_TRUE(Has(codes("лошадь"), "0101"));
  ASSERT_TRUE(Has(codes("лошадь"), "010121"));
  struct Case {
    const char* words;
    const char* sameAs;  // words that find the same, when not empty
    const char* has;     // a code among the hits
    const char* hasNot;  // a code not among them
  };
  const Case cases[] = {
      {"лошади", "лошадь", "0101", ""},
      {"лошадей", "лошадь", "0101", ""},
      {"ЛОШАДИ", "лошадь", "0101", ""},
      {"\"лошади", "лошадь", "0101", ""},  // a lone quotation mark is no syntax
      {"лошад*", "лошад", "0101", ""},
      {"мёд", "мед", "0409", ""},
      {"МЁД натуральный", "", "0409", "0101"},
      {"\"живые животные\"", "", "S01", "0409"},
      {"\"без кофеина\"", "", "0901", "0101"},
      // "живот" is not a prefix of "животные" here: an asterisk does not make one.
      {"живот*", "живот", "", "01"},
      {"(кофе) ^чай", "кофе чай", "09", "0101"},
  };
  for (const Case& c : cases) {
    const std::vector<String> found = codes(c.words);
    EXPECT_FALSE(found.empty() && *c.has) << c.words;
    if (*c.sameAs) {
      EXPECT_EQ(found, codes(c.sameAs)) << c.words;
    }
    if (*c.has) {
      EXPECT_TRUE(Has(found, c.has)) << c.words;
    }
    if (*c.hasNot) {
      EXPECT_FALSE(Has(found, c.hasNot)) << c.words;
    }
  }
  // Queries that match nothing: words that are nowhere, words that would be
  // operators or column filters in FTS5, a phrase in the wrong order.
  for (const char* words : {"абракадабра", "лошади OR кофе", "name:кофе", "\"кофеина без\"", "", "* \"\" ()"})
    EXPECT_TRUE(codes(words).empty()) << words;
}

TEST_F(SearchTest, NamesRankAboveTextsAndSnippetsMarkTheWords) {
  NotesSearchIndex index(Database(), Cache());
  const std::vector<NotesHit> hits = index.Search("лошадей", 100, "<<", ">>");
  ASSERT_GE(hits.size(), 3u);
  const auto named = [](const NotesHit& hit) { return hit.name.find("Лошад") != String::npos; };
  EXPECT_TRUE(named(hits.front()));
  // Every hit with the word in its name comes before every hit without.
  EXPECT_TRUE(std::is_partitioned(hits.begin(), hits.end(), named));
  EXPECT_FALSE(std::all_of(hits.begin(), hits.end(), named));
  for (const NotesHit& hit : hits) {
    EXPECT_NE(hit.snippet.find("<<"), String::npos) << hit.snippet;
    EXPECT_EQ(hit.snippet.find('\n'), String::npos) << hit.snippet;
  }
  EXPECT_EQ(index.Search("лошадей", 2).size(), 2u);
  EXPECT_EQ(HitLine(hits.front()), hits.front().code + "\t" + hits.front().name + "\t" + hits.front().snippet);
  EXPECT_EQ(HitLine({1, "21", "", "Произведения искусства", "…"}), "Раздел XXI\tПроизведения искусства\t…");
}

TEST_F(SearchTest, ANameWeighsMoreThanTheText) {
  // The word once in the name of 0101, three times in the short text of
  // 0102: by the text alone 0102 would lead.
  String sql = "CREATE TABLE vorn_text (ID INTEGER PRIMARY KEY, S, G, P, CODE, NAME, TEXT);"
               "INSERT INTO vorn_text VALUES (1, '01', '01', '01', '0101', 'Зебры и прочие животные разных видов', "
               "'Животные, которых держат в зоопарках и питомниках, с документами о происхождении и без них.'),"
               "(2, '01', '01', '02', '0102', 'Прочие', 'Зебры, молодые зебры и взрослые зебры.')";
  for (int i = 3; i < 20; ++i)
    sql += ", (" + std::to_string(i) + ", '01', '01', '03', '01" + std::to_string(i) + "', 'Овцы', 'Овцы и козы.')";
  fs::remove(Database());
  Exec(Database(), sql);
  NotesSearchIndex index(Database(), Cache());
  EXPECT_EQ(Codes(index.Search("зебра", 10)), (std::vector<String>{"0101", "0102"}));
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(index.Handle(),
                               "SELECT code FROM notes WHERE notes MATCH '\"зебра\"' ORDER BY bm25(notes, 0, 0, 1, 1)",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "0102");
  sqlite3_finalize(stmt);
}

TEST_F(SearchTest, TheIndexLivesInTheCacheAndTheDatabaseStaysAsItWas) {
  const String before = ReadWholeFile(Database());
  const std::set<String> beside = Listing(root_ / "notes");
  {
    NotesSearchIndex index(Database(), Cache());
    EXPECT_FALSE(index.Search("кофе", 10).empty());
    EXPECT_EQ(fs::path(index.IndexFile()).parent_path(), fs::path(Cache()));
    EXPECT_TRUE(fs::is_regular_file(index.IndexFile()));
    EXPECT_EQ(Listing(Cache()), std::set<String>{fs::path(index.IndexFile()).filename().string()});
  }
  EXPECT_EQ(ReadWholeFile(Database()), before);
  EXPECT_EQ(Listing(root_ / "notes"), beside);
}

TEST_F(SearchTest, TheIndexIsBuiltOnceAndFollowsAChangedOrReplacedDatabase) {
  NotesSearchIndex index(Database(), Cache());
  ASSERT_FALSE(index.Search("лошади", 10).empty());
  const auto built = fs::last_write_time(index.IndexFile());
  NotesSearchIndex again(Database(), Cache());
  EXPECT_EQ(fs::last_write_time(again.IndexFile()), built);  // the same database: the same index

  // Another file put in the database's place, as an update installs one.
  const String other = (root_ / "other.db3").string();
  Exec(other, "CREATE TABLE vorn_text (ID INTEGER PRIMARY KEY, S, G, P, CODE, NAME, TEXT);"
              "INSERT INTO vorn_text VALUES (1, '01', '01', '01', '0101', 'Зебры живые', 'Полосатые лошади Африки.');");
  fs::rename(other, Database());
  EXPECT_EQ(Codes(index.Search("зебр", 10)), std::vector<String>{"0101"});
  EXPECT_EQ(Codes(index.Search("ослы", 10)), std::vector<String>{});

  // The same file, changed.
  Exec(Database(), "INSERT INTO vorn_text VALUES (2, '01', '01', '02', '0102', 'Ослы домашние', '')");
  EXPECT_EQ(Codes(index.Search("ослы", 10)), std::vector<String>{"0102"});
  EXPECT_EQ(Codes(NotesSearchIndex(Database(), Cache()).Search("ослы", 10)), std::vector<String>{"0102"});
  EXPECT_EQ(Listing(Cache()).size(), 1u);  // rebuilt in place, nothing left beside
}

TEST_F(SearchTest, ADamagedIndexIsBuiltAnewAndEachDatabaseHasItsOwn) {
  String indexFile;
  {
    NotesSearchIndex index(Database(), Cache());
    indexFile = index.IndexFile();
  }
  std::ofstream(indexFile, std::ios::binary | std::ios::trunc) << "not an index";
  EXPECT_FALSE(NotesSearchIndex(Database(), Cache()).Search("кофе", 10).empty());

  const String second = (root_ / "second.db3").string();
  Exec(second, "CREATE TABLE vorn_text (ID INTEGER PRIMARY KEY, S, G, P, CODE, NAME, TEXT);"
               "INSERT INTO vorn_text VALUES (1, '02', '09', '01', '0901', 'Кофе', '')");
  NotesSearchIndex other(second, Cache());
  EXPECT_NE(other.IndexFile(), indexFile);
  EXPECT_EQ(Codes(other.Search("кофе", 10)), std::vector<String>{"0901"});
  EXPECT_GT(NotesSearchIndex(Database(), Cache()).Search("кофе", 10).size(), 1u);
}

TEST_F(SearchTest, FailuresNameTheFile) {
  const auto message = [](const std::function<void()>& run) {
    try {
      run();
    } catch (const Exception& e) {
      return e.Message();
    }
    return String("no failure");
  };
  const String missing = (root_ / "missing.db3").string();
  EXPECT_NE(message([&] { NotesSearchIndex(missing, Cache()); }).find("Cannot read the notes database " + missing),
            String::npos);
  const String notNotes = (root_ / "empty.db3").string();
  Exec(notNotes, "CREATE TABLE other (x)");
  EXPECT_NE(message([&] { NotesSearchIndex(notNotes, Cache()); }).find("Cannot index the notes of " + notNotes),
            String::npos);
  EXPECT_EQ(Listing(Cache()).size(), 0u);  // nothing half-written left behind
  // Nor does an index in memory take a database that is not notes.
  const String blocked = (root_ / "file").string();
  std::ofstream(blocked) << "a file where the cache folder should be";
  const String unindexed = message([&] { NotesSearchIndex(notNotes, blocked + "/qavhost"); });
  EXPECT_EQ(unindexed.rfind("Cannot index the notes of " + notNotes + ": ", 0), 0u) << unindexed;
  EXPECT_EQ(unindexed.find('\n'), String::npos) << unindexed;
}

TEST_F(SearchTest, AFolderThatCannotTakeTheIndexLeavesItInMemory) {
  const auto same = [](const NotesSearchPage& a, const NotesSearchPage& b) {
    if (a.total != b.total || a.suggestion != b.suggestion || a.hits.size() != b.hits.size()) return false;
    for (std::size_t i = 0; i < a.hits.size(); ++i)
      if (HitLine(a.hits[i]) != HitLine(b.hits[i])) return false;
    return true;
  };
  // Words, a code, Latin letters and a misspelt word: the full-text table,
  // the passages and the word forms, all in memory as in the file.
  const char* const queries[] = {"лошади", "0101", "kofe", "лошали"};
  NotesSearchIndex saved(Database(), Cache());
  EXPECT_EQ(saved.NotSaved(), "");

  const String blocked = (root_ / "file").string();
  std::ofstream(blocked) << "a file where the cache folder should be";
  const fs::path readOnly = root_ / "read-only";
  fs::create_directories(readOnly);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
  // A file where the folder should be, or where it is; a folder that takes
  // no file, unless the tests run as root, whom permissions do not stop.
  std::vector<String> folders = {blocked + "/qavhost", blocked};
  if (::access(readOnly.c_str(), W_OK) != 0) folders.push_back(readOnly.string());
  for (const String& folder : folders) {
    SCOPED_TRACE(folder);
    NotesSearchIndex index(Database(), folder);
    EXPECT_EQ(index.NotSaved().rfind("Cannot save the search index " + index.IndexFile() + ": ", 0), 0u)
        << index.NotSaved();
    EXPECT_GT(index.NotSaved().size(), ("Cannot save the search index " + index.IndexFile() + ": ").size());
    EXPECT_EQ(index.NotSaved().find('\n'), String::npos) << index.NotSaved();
    for (const char* query : queries)
      EXPECT_TRUE(same(index.Find(query, 0, 20), saved.Find(query, 0, 20))) << query;
    EXPECT_FALSE(fs::exists(index.IndexFile()));
    // A changed database is indexed anew, in memory again.
    Exec(Database(), "UPDATE vorn_text SET TEXT = TEXT || ' звездолёт' WHERE CODE = '0901'");
    EXPECT_EQ(Codes(index.Search("звездолёт", 10)), std::vector<String>{"0901"});
    EXPECT_NE(index.NotSaved(), "");
    Exec(Database(), "UPDATE vorn_text SET TEXT = replace(TEXT, ' звездолёт', '') WHERE CODE = '0901'");
    EXPECT_EQ(Codes(index.Search("звездолёт", 10)), std::vector<String>{});
  }
  fs::permissions(readOnly, fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(readOnly));
  EXPECT_EQ(ReadWholeFile(blocked), "a file where the cache folder should be");
}

TEST_F(SearchTest, ThreadsSearchOneIndexAtOnce) {
  NotesSearchIndex index(Database(), Cache());
  const std::vector<String> expected = Codes(index.Search("живые животные", 50));
  ASSERT_FALSE(expected.empty());
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) wrong[t] += Codes(index.Search("живые животные", 50)) != expected;
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

namespace {

// qavhost with its cache folder in `cache` and its output in `dir`.
pid_t StartWithCache(const fs::path& dir, const String& cache, std::vector<String> args) {
  return StartQavhost(dir, std::move(args), {"XDG_CACHE_HOME=" + cache});
}

RunResult RunWithCache(const fs::path& dir, const String& cache, std::vector<String> args) {
  return FinishQavhost(StartWithCache(dir, cache, std::move(args)), dir);
}

}  // namespace

TEST_F(SearchTest, QavhostSearchPrintsRankedLinesAndExitsThreeWithNone) {
  const String module = (root_ / "notes").string();
  const String before = ReadWholeFile(Database());
  const RunResult found = RunWithCache(root_, Cache(), {"search", "ЛОШАДЕЙ", "--module", module});
  ASSERT_EQ(found.exitCode, 0) << found.err;
  EXPECT_EQ(found.err, "");
  std::istringstream lines(found.out);
  String line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
    EXPECT_NE(line.find('['), String::npos) << line;
  }
  EXPECT_GE(count, 3);
  EXPECT_EQ(found.out.rfind("010", 0), 0u) << found.out;
  // The heading before its subheadings, whose names hold the word too.
  EXPECT_EQ(found.out.rfind("0101\tЛошади, ослы, мулы и лошаки живые\t", 0), 0u) << found.out;

  const RunResult phrase =
      RunWithCache(root_, Cache(), {"search", "кофе", "\"без кофеина\"", "--module", module, "--limit", "1"});
  EXPECT_EQ(phrase.exitCode, 0) << phrase.err;
  EXPECT_EQ(phrase.out.rfind("0901\t", 0), 0u) << phrase.out;
  EXPECT_EQ(std::count(phrase.out.begin(), phrase.out.end(), '\n'), 1) << phrase.out;
  EXPECT_NE(phrase.out.find("[без кофеина]"), String::npos) << phrase.out;

  const RunResult none = RunWithCache(root_, Cache(), {"search", "абракадабра*", "--module", module});
  EXPECT_EQ(none.exitCode, 3);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "qavhost: no notes match абракадабра*\n");
  EXPECT_EQ(ReadWholeFile(Database()), before);

  const String blocked = (root_ / "file").string();
  std::ofstream(blocked) << "a file where the cache folder should be";
  // A cache folder that cannot take the index: the search answers all the
  // same, and --verbose says once that the index is not saved.
  const RunResult unwritable = RunWithCache(root_, blocked, {"search", "кофе", "--module", module});
  EXPECT_EQ(unwritable.exitCode, 0) << unwritable.err;
  EXPECT_EQ(unwritable.err, "");
  EXPECT_EQ(unwritable.out, RunWithCache(root_, Cache(), {"search", "кофе", "--module", module}).out);
  const RunResult told = RunWithCache(root_, blocked, {"search", "кофе", "--module", module, "--verbose"});
  EXPECT_EQ(told.exitCode, 0) << told.err;
  EXPECT_EQ(told.out, unwritable.out);
  EXPECT_EQ(std::count(told.err.begin(), told.err.end(), '\n'), 1) << told.err;
  EXPECT_EQ(told.err.rfind("qavhost: searching without saving the index: Cannot save the search index " + blocked +
                               "/qavhost/notes-",
                           0),
            0u)
      << told.err;
  // A database that cannot be indexed still fails, in one line naming it.
  Exec(Database(), "DROP TABLE vorn_text");
  const RunResult unindexed = RunWithCache(root_, blocked, {"search", "кофе", "--module", module, "--verbose"});
  EXPECT_EQ(unindexed.exitCode, 1);
  EXPECT_EQ(std::count(unindexed.err.begin(), unindexed.err.end(), '\n'), 1) << unindexed.err;
  EXPECT_NE(unindexed.err.find("Cannot index the notes of " + Database() + ": "), String::npos) << unindexed.err;
}

TEST_F(SearchTest, QavhostSearchUsage) {
  struct Case {
    std::vector<String> args;
    const char* message;
  };
  const Case cases[] = {
      {{"search"}, "'search' needs an argument"},
      {{"search", "кофе", "--limit"}, "--limit needs a number"},
      {{"search", "кофе", "--limit", "0"}, "--limit needs a number from 1"},
      {{"search", "кофе", "--limit", "5x"}, "--limit needs a number from 1"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunWithCache(root_, Cache(), c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), String::npos) << r.err;
  }
  const RunResult help = RunWithCache(root_, Cache(), {"--help"});
  EXPECT_NE(help.out.find("  search WORDS..."), String::npos);
  EXPECT_NE(help.out.find("--limit N"), String::npos);
}

TEST_F(SearchTest, TheFullSizeDatabaseHasTheNomenclaturesSizeInTheSampleSchema) {
  const String fullSize = (root_ / "full" / "vorn.db3").string();
  const String command = "python3 '" + String(QAV_SOURCE_DIR) + "/scripts/make-fullsize-db' '" + fullSize +
                         "' --seed 7 >'" + (root_ / "made").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(fullSize.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  const auto number = [&](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
    const std::int64_t value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return value;
  };
  const auto columns = [&](const String& file, const char* table) {
    sqlite3* other = nullptr;
    sqlite3_open_v2(file.c_str(), &other, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(other, (String("SELECT name, type FROM pragma_table_info('") + table + "')").c_str(), -1, &stmt,
                       nullptr);
    String list;
    while (sqlite3_step(stmt) == SQLITE_ROW)
      list += String(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) + " " +
              reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)) + ";";
    sqlite3_finalize(stmt);
    sqlite3_close(other);
    return list;
  };
  EXPECT_EQ(columns(fullSize, "vorn_text"), columns(kSampleDatabase, "vorn_text"));
  EXPECT_EQ(columns(fullSize, "vorn_images"), columns(kSampleDatabase, "vorn_images"));
  EXPECT_EQ(number("SELECT count(*) FROM vorn_text"), 17000);
  EXPECT_EQ(number("SELECT count(*) FROM vorn_text WHERE CODE = ''"), 21);
  EXPECT_EQ(number("SELECT count(*) FROM vorn_text WHERE length(CODE) = 2"), 97);
  EXPECT_EQ(number("SELECT count(*) FROM vorn_text WHERE length(CODE) = 4"), 1230);
  EXPECT_NEAR(double(number("SELECT count(*) FROM vorn_text WHERE length(CODE) = 6")), 5600, 50);
  EXPECT_EQ(number("SELECT count(DISTINCT CODE) FROM vorn_text"), 17000 - 20);
  // Every level below a section sits under the level above it.
  EXPECT_EQ(number("SELECT count(*) FROM vorn_text t WHERE length(CODE) > 2 AND NOT EXISTS "
                   "(SELECT 1 FROM vorn_text u WHERE u.CODE = substr(t.CODE, 1, CASE length(t.CODE) "
                   "WHEN 4 THEN 2 WHEN 6 THEN 4 ELSE 6 END))"),
            0);
  EXPECT_GT(number("SELECT avg(length(TEXT)) FROM vorn_text WHERE length(CODE) = 4"), 1000);
  EXPECT_EQ(number("SELECT count(*) FROM vorn_images WHERE hex(substr(PICTURE, 1, 8)) = '89504E470D0A1A0A'"), 500);
  EXPECT_EQ(number("SELECT count(*) FROM vorn_images i WHERE NOT EXISTS (SELECT 1 FROM vorn_text t WHERE t.CODE = i.CODE)"),
            0);
  sqlite3_close(db);
}

TEST_F(SearchTest, HostsThatBuildTheIndexAtOnceEachLeaveAWholeOne) {
  const String module = (root_ / "notes").string();
  std::vector<std::pair<pid_t, fs::path>> runs;
  for (int i = 0; i < 6; ++i) {
    const fs::path dir = root_ / ("run" + std::to_string(i));
    fs::create_directories(dir);
    runs.emplace_back(StartWithCache(dir, Cache(), {"search", "лошадей", "--module", module}), dir);
  }
  std::set<String> outputs;
  for (const auto& [pid, dir] : runs) {
    const RunResult r = FinishQavhost(pid, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    outputs.insert(r.out);
  }
  EXPECT_EQ(outputs.size(), 1u);
  EXPECT_EQ(Listing(Cache() + "/qavhost").size(), 1u);
}

TEST_F(SearchTest, ACodeListsTheLevelsUnderItShortestFirstBeforeTheWordHits) {
  NotesSearchIndex index(Database(), Cache());
  const std::vector<String> under0101 = {"0101", "010121", "010129", "010130", "010190"};
  for (const char* query : {"0101", "01.01", " 01 01 "}) {
    const std::vector<String> codes = Codes(index.Search(query, 100));
    ASSERT_GE(codes.size(), under0101.size()) << query;
    EXPECT_EQ(std::vector<String>(codes.begin(), codes.begin() + 5), under0101) << query;
    // Then the texts that mention the code, each level once.
    EXPECT_EQ(std::set<String>(codes.begin(), codes.end()).size(), codes.size()) << query;
  }
  EXPECT_EQ(Codes(index.Search("0101 2", 100)), (std::vector<String>{"010121", "010129"}));
  EXPECT_EQ(Codes(index.Search("01012", 100)), (std::vector<String>{"010121", "010129"}));
  const std::vector<String> group = Codes(index.Search("01", 100));
  ASSERT_GE(group.size(), 7u);
  EXPECT_EQ(std::vector<String>(group.begin(), group.begin() + 7),
            (std::vector<String>{"01", "0101", "0102", "0103", "0104", "0105", "0106"}));
  EXPECT_EQ(CodePrefix("0101 21.00"), "01012100");
  for (const char* words : {"0", "01012100001", "01a", "s01", ""}) EXPECT_FALSE(CodePrefix(words)) << words;
  // Found by its code, a level has no passage.
  EXPECT_EQ(index.Search("0101", 1).at(0).snippet, "");
}

TEST_F(SearchTest, ANameMatchOnAHigherLevelWinsATie) {
  NotesSearchIndex index(Database(), Cache());
  // "Лошади: прочие" is the shorter name, and wins by rank alone.
  const std::vector<String> horses = Codes(index.Search("лошади", 100));
  ASSERT_GE(horses.size(), 3u);
  EXPECT_EQ(std::vector<String>(horses.begin(), horses.begin() + 3), (std::vector<String>{"0101", "010129", "010121"}));
  // Among levels whose names hold every word, the wider level first.
  const std::vector<String> alive = Codes(index.Search("живые животные", 100));
  ASSERT_GE(alive.size(), 2u);
  EXPECT_EQ(std::vector<String>(alive.begin(), alive.begin() + 2), (std::vector<String>{"S01", "01"}));
  // The order holds from page to page.
  std::vector<String> paged;
  for (std::int64_t offset = 0; offset < std::int64_t(alive.size()); offset += 3) {
    const NotesSearchPage page = index.Find("живые животные", offset, 3);
    EXPECT_EQ(page.total, std::int64_t(alive.size()));
    for (const String& code : Codes(page.hits)) paged.push_back(code);
  }
  EXPECT_EQ(paged, alive);
}

TEST_F(SearchTest, QavhostSearchSaysHowManyMatchAndPagesThroughThem) {
  const String module = (root_ / "notes").string();
  NotesSearchIndex index(Database(), Cache());
  const NotesSearchPage all = index.Find("живые", 0, 1000);
  ASSERT_GT(all.total, 5);
  ASSERT_EQ(all.total, std::int64_t(all.hits.size()));
  String expected;
  for (const NotesHit& hit : all.hits) expected += HitLine(hit) + "\n";
  String paged;
  const std::int64_t pages = (all.total + 2) / 3;
  for (std::int64_t page = 1; page <= pages; ++page) {
    const RunResult run =
        RunWithCache(root_, Cache(), {"search", "живые", "--module", module, "--limit", "3", "--page", std::to_string(page)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    paged += run.out;
    const std::int64_t last = std::min(page * 3, all.total);
    EXPECT_EQ(run.err, "qavhost: results " + std::to_string(page * 3 - 2) + "-" + std::to_string(last) + " of " +
                           std::to_string(all.total) +
                           (last < all.total ? "; --page " + std::to_string(page + 1) + " shows the next" : "") + "\n");
  }
  EXPECT_EQ(paged, [&] {
    String lines;
    for (const NotesHit& hit : index.Search("живые", 1000, "[", "]")) lines += HitLine(hit) + "\n";
    return lines;
  }());
  const RunResult past = RunWithCache(root_, Cache(), {"search", "живые", "--module", module, "--page", "99"});
  EXPECT_EQ(past.exitCode, 3);
  EXPECT_EQ(past.err, "qavhost: page 99 is past the last result: " + std::to_string(all.total) + " match живые\n");
  const RunResult zero = RunWithCache(root_, Cache(), {"search", "живые", "--module", module, "--page", "0"});
  EXPECT_EQ(zero.exitCode, 2);
  EXPECT_NE(zero.err.find("--page needs a number from 1 to 100000"), String::npos) << zero.err;
  // A code and words: the pages of Find make up the whole list.
  const std::vector<NotesHit> whole = index.Search("01", 1000);
  std::vector<String> codes;
  for (std::int64_t offset = 0; offset < std::int64_t(whole.size()) + 4; offset += 4) {
    const NotesSearchPage page = index.Find("01", offset, 4);
    EXPECT_EQ(page.total, std::int64_t(whole.size())) << offset;
    for (const String& code : Codes(page.hits)) codes.push_back(code);
  }
  EXPECT_EQ(codes, Codes(whole));
}

TEST(QueryReadings, TheKeyboardLayoutAndLatinLettersReadAsRussian) {
  const auto has = [](std::string_view query, const String& reading) {
    const std::vector<String> readings = QueryReadings(query);
    return readings.front() == query && std::find(readings.begin(), readings.end(), reading) != readings.end();
  };
  EXPECT_TRUE(has("kjiflb", "лошади"));
  EXPECT_TRUE(has("KJIFLB", "лошади"));
  EXPECT_TRUE(has(";bdst", "живые"));
  EXPECT_TRUE(has("loshadi", "лошади"));
  EXPECT_TRUE(has("kofe", "кофе"));
  EXPECT_TRUE(has("zhivye", "живые"));
  EXPECT_TRUE(has("yaytsa", "яйца"));
  // Cyrillic, digits and no letters at all are read as typed only.
  for (const char* query : {"лошади", "0101", "лошади kofe", "", "\"\""})
    EXPECT_EQ(QueryReadings(query), std::vector<String>{query}) << query;
  EXPECT_EQ(ForgivingExpression("лошади"), MatchExpression("лошади"));
  EXPECT_EQ(ForgivingExpression("kofe"), "(\"kofe\") OR (\"лщау\") OR (\"кофе\")");
}

TEST_F(SearchTest, WordsTypedInTheWrongLayoutOrInLatinFindWhatTheRussianFinds) {
  NotesSearchIndex index(Database(), Cache());
  const auto codes = [&](std::string_view words) { return Codes(index.Search(words, 1000)); };
  ASSERT_FALSE(codes("лошади").empty());
  EXPECT_EQ(codes("kjiflb"), codes("лошади"));
  EXPECT_EQ(codes("loshadi"), codes("лошади"));
  EXPECT_EQ(codes("kofe"), codes("кофе"));
  EXPECT_EQ(codes("zhivye"), codes("живые"));
  EXPECT_EQ(codes("kjiflb ;bdst"), codes("лошади живые"));
  // A Latin term of the notes is found as typed.
  const std::vector<String> latin = codes("Bubalus");
  ASSERT_EQ(latin.size(), 1u);
  EXPECT_EQ(latin, codes("Syncerus"));
}

TEST_F(SearchTest, AMisspeltWordIsAnsweredWithTheNearestWordOfTheNotes) {
  NotesSearchIndex index(Database(), Cache());
  struct Case {
    const char* query;
    const char* suggestion;  // empty: none
    bool unknown;
  };
  const Case cases[] = {
      {"лошали", "лошади", true},
      {"ЛОШАЛИ", "лошади", true},
      {"лошали живые", "лошади живые", false},
      {"кофн", "кофе", true},
      // Every word unknown and none near: nothing is suggested.
      {"абракадабра", "", true},
      {"абракадабра кракозябра", "", true},
      // Each word is near one of the notes, but together they match nothing.
      {"лошали кофн", "", true},
  };
  for (const Case& c : cases) {
    const NotesSearchPage page = index.Find(c.query, 0, 10);
    EXPECT_EQ(page.total, 0) << c.query;
    EXPECT_EQ(page.suggestion, c.suggestion) << c.query;
    EXPECT_EQ(page.unknownWords, c.unknown) << c.query;
    if (*c.suggestion) {
      EXPECT_GT(index.Find(page.suggestion, 0, 10).total, 0) << c.query;
    }
  }
  EXPECT_EQ(index.Find("лошали", 0, 10).suggestion, "лошади");
  EXPECT_EQ(Codes(index.Search(index.Find("лошали", 0, 1).suggestion, 1)), std::vector<String>{"0101"});
  // What matches suggests nothing.
  EXPECT_EQ(index.Find("лошади", 0, 10).suggestion, "");
  const RunResult run =
      FinishQavhost(StartQavhost(root_, {"search", "лошали", "--module", (root_ / "notes").string()},
                                 {"XDG_CACHE_HOME=" + Cache()}),
                    root_);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.err, "qavhost: no notes match лошали. Возможно, вы искали: лошади\n");
}
