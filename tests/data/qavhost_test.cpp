// qavhost with the built notes module, as a user runs it: the notes database
// and its tables, the settings the module leaves, firing actions by name,
// and the message about tables the host cannot serve.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/data/notes_support.h"
#include "platform/rtl/text_types.h"
#include "tests/support/run_qavhost.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;
using table_test::RowsInFile;

namespace {

const String kModuleDir = QAV_MODULE_DIR;

class QavhostTest : public ::testing::Test {
 protected:
  RunResult Run(std::vector<String> args) { return RunQavhost(dir_, std::move(args)); }

  ScratchDir scratch_;
  fs::path dir_ = scratch_.Path();
};


String Rows(std::int64_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

}  // namespace

TEST_F(QavhostTest, TablesListsTheNotesDatabaseItsAliasAndBothTables) {
  const String file = kModuleDir + "/vorn.db3";
  const String settings = (dir_ / "qavhost.ini").string();
  std::ofstream(settings) << "[Пояснения]\nSQLITE_ENCRYPT = ключ\n";
  const RunResult r = Run({"tables", "--config", settings});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const String& line :
       {"Database Пояснения\n  File: " + file + " (read-only)\n", String("  Alias Пояснения (driver: none given, SQLite)\n"),
        "  Table vorn_text \"Пояснения. Текст\", provider prv_vorn_text: " + Rows(RowsInFile(file, "vorn_text")) + "\n",
        "  Table vorn_images \"Пояснения. Картинки\", provider prv_vorn_images: " +
            Rows(RowsInFile(file, "vorn_images")) + "\n"})
    EXPECT_NE(r.out.find(line), String::npos) << line << "\nin:\n" << r.out;
  EXPECT_EQ(r.out.find("Refused"), String::npos) << r.out;

  // The module left its settings in the file: the database and read-only,
  // and no key for encryption.
  const String written = ReadWholeFile(settings);
  EXPECT_NE(written.find("[Пояснения]"), String::npos) << written;
  EXPECT_NE(written.find("sqlite.file = " + file + "\n"), String::npos) << written;
  EXPECT_NE(written.find("readonly = Да\n"), String::npos) << written;
  EXPECT_EQ(written.find("SQLITE_ENCRYPT"), String::npos) << written;
}

TEST_F(QavhostTest, FireFiresOneRegisteredActionByName) {
  const RunResult closed = Run({"fire", "CLOSETABLES"});
  EXPECT_EQ(closed.exitCode, 0) << closed.err;
  EXPECT_EQ(closed.out, "Fired CLOSETABLES (1 action): result 0x00000000\n");
  EXPECT_EQ(closed.err, "");

  const RunResult unknown = Run({"fire", "NOSUCH"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.err, "qavhost: no action NOSUCH is registered\n");

  const RunResult bare = Run({"fire"});
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_NE(bare.err.find("'fire' needs an argument"), String::npos) << bare.err;
  const RunResult two = Run({"fire", "A", "B"});
  EXPECT_EQ(two.exitCode, 2);
  EXPECT_NE(two.err.find("'fire' takes one argument"), String::npos) << two.err;
  EXPECT_NE(Run({"--help"}).out.find("  fire NAME "), String::npos);
}

TEST_F(QavhostTest, TablesTheHostCannotServeAreRetriedAndNamed) {
  // A module folder without its database: the host refuses both tables, and
  // the module names them when CREATETABLES gives it a second chance.
  const fs::path module = dir_ / "module";
  fs::create_directories(module);
  fs::create_symlink(kModuleDir + "/VornTNVED.so", module / "VornTNVED.so");
  const RunResult r = Run({"tables", "--module", module.string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  for (const char* table : {"vorn_text", "vorn_images"})
    EXPECT_NE(r.err.find(String("Не могу зарегистрировать таблицу ") + table + " в списке таблиц!"), String::npos)
        << r.err;
  EXPECT_LT(r.err.find("vorn_text в списке"), r.err.find("vorn_images в списке")) << r.err;
  // The reason comes first, in the line of each table.
  EXPECT_EQ(r.err.find("qavhost: The host refused the table vorn_text of Пояснения: Cannot open the database "), 0u)
      << r.err;
  EXPECT_NE(r.out.find("Refused:\n  the table vorn_text of Пояснения: "), String::npos) << r.out;
}

namespace {

// The lines of a text.
std::vector<String> Lines(const String& text) {
  std::vector<String> lines;
  std::istringstream in(text);
  for (String line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST_F(QavhostTest, TablesFailsWhenADatabaseCannotBeOpenedOrItsTablesAreRefused) {
  // Each way the notes database can fail the host: its file missing, a file
  // that is no notes database (read-only, so its tables cannot be made), a
  // server that nobody answers at, a server without the database. Each
  // refused table is one line with the reason and the module's own words.
  const char* pg = std::getenv("QAV_PG_CONNINFO");
  ASSERT_TRUE(pg && *pg) << "run the tests through scripts/with-postgres.sh";
  struct Case {
    const char* what;
    bool withDatabase;  // an empty SQLite file as vorn.db3
    String settings;
    String reason;       // in the line of each table
    String location;     // the listing's line of where the database is
  };
  const String folder = (dir_ / "module").string();
  const Case cases[] = {
      {"no file", false, "", "Cannot open the database " + folder + "/vorn.db3: ", "  File: " + folder + "/vorn.db3"},
      {"not the notes", true, "", "is missing from the database Пояснения, which is open read-only", "  File: " + folder + "/vorn.db3 (read-only)"},
      {"nobody at the address", true,
       "[Пояснения]\npostgresql.conninfo = host=127.0.0.1 port=1 dbname=notes user=clerk password=secret\n",
       "port 1 failed", "  PostgreSQL: user=clerk dbname=notes host=127.0.0.1 port=1 (read-only)"},
      {"no such database", true, "[Пояснения]\npostgresql.conninfo = " + String(pg) + " dbname=qav_no_such_notes\n",
       "qav_no_such_notes", "  PostgreSQL: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "module");
    fs::create_directories(dir_ / "module");
    fs::create_symlink(kModuleDir + "/VornTNVED.so", dir_ / "module/VornTNVED.so");
    if (c.withDatabase) std::ofstream(dir_ / "module/vorn.db3") << "";
    const String settings = (dir_ / "qavhost.ini").string();
    std::ofstream(settings, std::ios::trunc) << c.settings;
    const RunResult r = Run({"tables", "--module", folder, "--config", settings});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::vector<String> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    for (std::size_t i = 0; i < 2; ++i) {
      const String table = i == 0 ? "vorn_text" : "vorn_images";
      EXPECT_EQ(lines[i].rfind("qavhost: The host refused the table " + table + " of Пояснения: ", 0), 0u) << lines[i];
      EXPECT_NE(lines[i].find(c.reason), String::npos) << lines[i];
      EXPECT_NE(lines[i].find("(the module: Не могу зарегистрировать таблицу " + table + " в списке таблиц!)"),
                String::npos)
          << lines[i];
    }
    EXPECT_EQ(r.err.find("secret"), String::npos) << r.err;
    EXPECT_NE(r.out.find("Database Пояснения\n" + c.location), String::npos) << r.out;
    EXPECT_EQ(r.out.find("secret"), String::npos) << r.out;
  }
}

TEST_F(QavhostTest, TablesSaysTheNotesStayInTheirFileWhenTheirSectionNamesAServer) {
  const char* pg = std::getenv("QAV_PG_CONNINFO");
  ASSERT_TRUE(pg && *pg) << "run the tests through scripts/with-postgres.sh";
  const String settings = (dir_ / "qavhost.ini").string();
  std::ofstream(settings) << "[Пояснения]\npostgresql.conninfo = " << pg << "\n";
  const RunResult r = Run({"tables", "--config", settings});
  EXPECT_NE(r.out.find("Database Пояснения\n  PostgreSQL: "), String::npos) << r.out;
  EXPECT_NE(r.out.find("  Alias Пояснения (driver: none given, PostgreSQL)\n"), String::npos) << r.out;
  EXPECT_NE(r.out.find("  Note: the server serves its tables, while the module that names its file (sqlite.file) "
                       "reads that file itself"),
            String::npos)
      << r.out;
  EXPECT_NE(r.out.find("remove postgresql.conninfo from [Пояснения]\n"), String::npos) << r.out;
  EXPECT_EQ(r.out.find("File:"), String::npos) << r.out;
}
