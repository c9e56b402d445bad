// A search index that SQLite finds damaged while searching (rows gone from
// its full-text data, its own record whole, so it still passes for the
// database's index when opened): the search builds it anew once and answers
// as before; when it cannot be written, the failure names the index file;
// in a folder that takes no file, it is built anew in memory.
// Each test works on a copy of the sample database in a folder of its own.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "host/notes/notes_search.h"
#include "host/notes/stem_tokenizer.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/run_qavhost.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The result code of a full-text query run on the index file through a
// connection of its own.
int QueryCode(const String& indexFile) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(indexFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  RegisterStemTokenizer(db);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT rowid FROM notes WHERE notes MATCH '\"кофе\"'", -1, &stmt, nullptr);
  while (rc == SQLITE_OK || rc == SQLITE_ROW) rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rc;
}

// Deletes the segments of the index's full-text data, as a failing disk or
// a careless hand might; the structure record (id 10) and below stay.
void DamageFullTextData(const String& indexFile) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(indexFile.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "DELETE FROM notes_data WHERE id > 10", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_GT(sqlite3_changes(db), 0);
  sqlite3_close(db);
  ASSERT_EQ(QueryCode(indexFile) & 0xFF, SQLITE_CORRUPT);
}

std::vector<String> Codes(const std::vector<NotesHit>& hits) {
  std::vector<String> codes;
  for (const NotesHit& hit : hits) codes.push_back(hit.code);
  return codes;
}

class DamagedIndexTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "notes");
    fs::copy_file(String(QAV_MODULE_DIR) + "/vorn.db3", database_);
  }

  ScratchDir scratch_;
  fs::path root_ = scratch_.Path();
  const String database_ = (root_ / "notes" / "vorn.db3").string();
  const String cache_ = (root_ / "cache" / "qavhost").string();
};

}  // namespace

TEST_F(DamagedIndexTest, ASearchBuildsItAnewAndAnswersAsBefore) {
  NotesSearchIndex index(database_, cache_);
  const std::vector<String> expected = Codes(index.Search("кофе", 50));
  ASSERT_FALSE(expected.empty());

  // Damaged under an open index, and under one opened afresh.
  DamageFullTextData(index.IndexFile());
  EXPECT_EQ(Codes(index.Search("кофе", 50)), expected);
  EXPECT_EQ(QueryCode(index.IndexFile()), SQLITE_DONE);
  DamageFullTextData(index.IndexFile());
  EXPECT_EQ(Codes(NotesSearchIndex(database_, cache_).Search("кофе", 50)), expected);
  EXPECT_EQ(QueryCode(index.IndexFile()), SQLITE_DONE);
  // Built in place: nothing left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache_), fs::directory_iterator()), 1);
}

TEST_F(DamagedIndexTest, QavhostSearchHealsIt) {
  String indexFile;
  std::vector<String> expected;
  {
    NotesSearchIndex index(database_, cache_);
    indexFile = index.IndexFile();
    expected = Codes(index.Search("кофе", 20));
  }
  DamageFullTextData(indexFile);
  const RunResult r = RunQavhost(root_, {"search", "--module", (root_ / "notes").string(), "кофе"},
                                 {"XDG_CACHE_HOME=" + (root_ / "cache").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(expected.front() + "\t", 0), 0u) << r.out;
  EXPECT_EQ(QueryCode(indexFile), SQLITE_DONE);
}

TEST_F(DamagedIndexTest, AnIndexThatCannotBeBuiltAnewIsNamed) {
  String indexFile;
  {
    NotesSearchIndex index(database_, cache_);
    indexFile = index.IndexFile();
  }
  DamageFullTextData(indexFile);
  // Files are limited to 4 KB: the index cannot be written again.
  const int code = ExitCodeUnderFileSizeLimit(4096, [&] {
    try {
      NotesSearchIndex(database_, cache_).Search("кофе", 20);
    } catch (const Exception& e) {
      const bool named = e.Message().find(indexFile) != String::npos;
      const bool oneLine = e.Message().find('\n') == String::npos;
      return named && oneLine ? 0 : 1;
    }
    return 2;
  });
  EXPECT_EQ(code, 0);
}

TEST_F(DamagedIndexTest, InAFolderThatTakesNoFileItIsBuiltAnewInMemory) {
  std::vector<String> expected;
  String indexFile;
  {
    NotesSearchIndex index(database_, cache_);
    indexFile = index.IndexFile();
    expected = Codes(index.Search("кофе", 50));
  }
  DamageFullTextData(indexFile);
  fs::permissions(cache_, fs::perms::owner_read | fs::perms::owner_exec);
  const bool rootIgnoresPermissions = ::access(cache_.c_str(), W_OK) == 0;
  if (!rootIgnoresPermissions) {
    // The damaged file cannot go, nor a new one take its place.
    NotesSearchIndex index(database_, cache_);
    EXPECT_EQ(index.NotSaved(), "");
    EXPECT_EQ(Codes(index.Search("кофе", 50)), expected);
    EXPECT_EQ(index.NotSaved().rfind("Cannot save the search index " + indexFile + ": ", 0), 0u) << index.NotSaved();
  }
  fs::permissions(cache_, fs::perms::owner_all);
  if (rootIgnoresPermissions) GTEST_SKIP() << "permissions do not stop root from writing the folder";
}
