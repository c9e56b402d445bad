// qavhost with the built notes module, as a user runs it: the notes database
// and its tables, the settings the module leaves, firing actions by name,
// and the message about tables the host cannot serve.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "notes_support.h"
#include "platform/rtl/text_types.h"

namespace fs = std::filesystem;
using table_test::RowsInFile;

namespace {

const String kModuleDir = QAV_MODULE_DIR;

struct RunResult {
  int exitCode = -1;
  String out, err;
};

String ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class QavhostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("qav-qavhost-" + String(info->name()) + "-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the built qavhost with these arguments, without a shell.
  RunResult Run(std::vector<String> args) {
    args.insert(args.begin(), String(QAV_BINARY_DIR) + "/bin/qavhost");
    std::vector<char*> argv;
    for (String& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const String out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    RunResult r;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&files);
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
  }

  fs::path dir_;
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
  const String written = ReadFile(settings);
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
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const char* table : {"vorn_text", "vorn_images"})
    EXPECT_NE(r.err.find(String("Не могу зарегистрировать таблицу ") + table + " в списке таблиц!"), String::npos)
        << r.err;
  EXPECT_LT(r.err.find("vorn_text в списке"), r.err.find("vorn_images в списке")) << r.err;
  // The reason comes first.
  EXPECT_EQ(r.err.find("qavhost: The database Пояснения cannot be opened: "), 0u) << r.err;
  EXPECT_NE(r.out.find("Refused:\n  the table vorn_text of Пояснения: "), String::npos) << r.out;
}
