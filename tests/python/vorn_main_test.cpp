// The notes module's script bridge: the script folder, the vorn_tnved module and ShowNotes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>

#include "moduleinfo/vorn_moduleinfo.h"
#include "notes/vorn_func.h"
#include "notes/vorn_main.h"
#include "python_support.h"
#include "tests/support/scratch_dir.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

namespace {

// Points `link` at `target`, replacing what was there in one step, so that
// test processes running side by side see one or the other, never neither.
void LinkAtomically(const fs::path& target, const fs::path& link) {
  const fs::path temporary = link.string() + ".link-" + std::to_string(getpid());
  fs::remove(temporary);
  fs::create_symlink(target, temporary);
  fs::rename(temporary, link);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

// NAME of the row of vorn_text with that CODE in the sample database.
std::string SampleName(const std::string& code) {
  sqlite3* db = nullptr;
  std::string name;
  if (sqlite3_open_v2(QAV_MODULE_DIR "/vorn.db3", &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT NAME FROM vorn_text WHERE CODE = ?", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, code.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) == SQLITE_ROW) {
      name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return name;
}

// The caption the module gives its scripts: "%s. Версия %s от %s".
std::string ExpectedCaption() {
  return GetModuleTitle() + ". Версия " + GetOwnVersion() + " от " + GetDatabaseDate();
}

// The script bridge as the module sets it up. The module folder is the test
// program's folder, so it is laid out as the build lays out the module's:
// the scripts and the sample database beside the program.
class ScriptBridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    String folder;
    ASSERT_TRUE(GetOwnFolder(folder));
    moduleFolder_ = folder;
    LinkAtomically(QAV_MODULE_DIR "/plib", moduleFolder_ / "plib");
    LinkAtomically(QAV_MODULE_DIR "/vorn.db3", moduleFolder_ / "vorn.db3");
    SetupScripts();

    output_ = std::make_unique<ScratchDir>();
    outputDir_ = output_->Path();
    Engine().ExecString("import os\ndef set_output_dir(path):\n    os.environ['VORN_OUTPUT_DIR'] = path\n");
    Import("__main__").GetAttr("set_output_dir").Call(PyVariant::FromString(outputDir_.string()));
  }
  static void TearDownTestSuite() { output_.reset(); }

  // Where show_html puts the page of `code`.
  static fs::path PageOf(const std::string& code) {
    return outputDir_ / Import("vorntnved.vorn").GetAttr("page_name").Call(PyVariant::FromString(code)).AsString();
  }

  static fs::path moduleFolder_;
  static fs::path outputDir_;
  static std::unique_ptr<ScratchDir> output_;
};

fs::path ScriptBridge::moduleFolder_;
fs::path ScriptBridge::outputDir_;
std::unique_ptr<ScratchDir> ScriptBridge::output_;

TEST_F(ScriptBridge, ScriptsImportTheModuleFunctions) {
  String database;
  ASSERT_TRUE(GetDatabasePath(database));
  Engine().ExecString("import vorn_tnved");
  EXPECT_EQ(PyEval("vorn_tnved.vorn_caption()"), ExpectedCaption());
  EXPECT_EQ(PyEval("vorn_tnved.vorn_db3()"), database);
  EXPECT_EQ(PyEval("vorn_tnved.vorn_caption('arguments', 'are', 'ignored')"), ExpectedCaption());
  EXPECT_EQ(PyEval("vorn_tnved.vorn_caption.__doc__"), "vorn_caption() -> string");
  EXPECT_EQ(PyEval("vorn_tnved.vorn_db3.__doc__"), "vorn_db3() -> string");
}

TEST_F(ScriptBridge, TheScriptFolderIsOnThePathAndThePackageImported) {
  EXPECT_EQ(PyEval("'vorntnved' in __import__('sys').modules"), "True");
  const PyVariant path = Import("sys").GetAttr("path");
  Engine().ExecString("def contains(sequence):\n    return lambda item: item in sequence\n");
  const PyVariant contains = Import("__main__").GetAttr("contains").Call(path);
  EXPECT_EQ(contains.Call(PyVariant::FromString((moduleFolder_ / "plib").string())).AsString(), "True");
}

TEST_F(ScriptBridge, ShowNotesWritesThePageOfTheCode) {
  struct Case {
    const char* code;
    const char* level;  // the code of the deepest level the page shows
  };
  const Case cases[] = {{"0101", "0101"}, {"010121", "010121"}, {"1001 99 000 0", "100199"}, {"0901", "0901"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const fs::path page = PageOf(c.code);
    fs::remove(page);
    ShowNotes(c.code);
    const std::string html = ReadFile(page);
    const std::string name = SampleName(c.level);
    ASSERT_FALSE(name.empty());
    EXPECT_THAT(html, HasSubstr(ExpectedCaption()));
    EXPECT_THAT(html, HasSubstr(name));
  }
}

TEST_F(ScriptBridge, AnEmptyCodeStillReachesShowHtml) {
  const fs::path page = PageOf("");
  fs::remove(page);
  ShowNotes("");
  EXPECT_TRUE(fs::exists(page));
}

TEST_F(ScriptBridge, ShowNotesImportsOnceAndCallsEachTime) {
  Engine().ExecString(
      "import vorntnved.vorn as v\n"
      "v.counted_calls = []\n"
      "v.uncounted_show_html = v.show_html\n"
      "def counting_show_html(code):\n"
      "    v.counted_calls.append(code)\n"
      "    return v.uncounted_show_html(code)\n"
      "v.show_html = counting_show_html\n");
  ShowNotes("0101");
  ShowNotes("0102");
  EXPECT_EQ(PyEval("v.counted_calls"), "['0101', '0102']");
  Engine().ExecString("v.show_html = v.uncounted_show_html");
}

TEST_F(ScriptBridge, AFailingShowHtmlPassesItsPythonError) {
  Engine().ExecString(
      "import vorntnved.vorn as v\n"
      "v.working_load_notes = v.load_notes\n"
      "def broken_load_notes(path, code):\n"
      "    raise LookupError('нет пояснений для ' + code)\n"
      "v.load_notes = broken_load_notes\n");
  try {
    ShowNotes("0101");
    ADD_FAILURE() << "no exception";
  } catch (const EPythonError& error) {
    EXPECT_EQ(error.PythonType(), "LookupError");
    EXPECT_THAT(error.Message(), HasSubstr("LookupError: нет пояснений для 0101"));
    EXPECT_THAT(error.Traceback(), HasSubstr("in show_html"));
    EXPECT_THAT(error.Traceback(), HasSubstr("in broken_load_notes"));
  }
  Engine().ExecString("v.load_notes = v.working_load_notes");
}

TEST(ScriptPath, NoCharacterOfTheFolderChangesWhatRuns) {
  // Each folder name tries to end the string and run code of its own.
  const std::string folders[] = {
      "quote\"d",
      "back\\slash\\",
      "line\nbreak",
      "all\")\nimport sys; sys.qav_injected = 1  # \\\n\\\"\nsys.qav_injected = 2\n",
  };
  const ScratchDir scratch;
  const fs::path root = scratch.Path();
  Engine().ExecString("import sys");
  for (std::size_t i = 0; i < std::size(folders); ++i) {
    SCOPED_TRACE(folders[i]);
    const fs::path folder = root / folders[i];
    const std::string package = "qav_probe_" + std::to_string(i);
    fs::create_directories(folder / "plib" / package);
    std::ofstream(folder / "plib" / package / "__init__.py") << "value = 'probe " << i << "'\n";

    AddScriptPath(folder.string());

    EXPECT_EQ(PyEval("sys.path[-1]"), (folder / "plib").string());
    EXPECT_EQ(PyEval("__import__('" + package + "').value"), "probe " + std::to_string(i));
  }
  EXPECT_EQ(PyEval("hasattr(sys, 'qav_injected')"), "False");
}

TEST(ScriptBridgeWithoutPython, SetUpIsSilentAndShowingFailsWithNoEngine) {
  ExpectInFreshProcess(
      [] {
        setenv("QAV_PYTHON_LIBRARY", "/nonexistent/libpython3.11.so.1.0", 1);
        SetupScripts();
        try {
          ShowNotes("0101");
        } catch (const ENoPythonEngine& error) {
          return Check(error.Message() == "No Python engine was created", "the message");
        }
        return Check(false, "ShowNotes raises ENoPythonEngine");
      },
      0, IsEmpty());
}

}  // namespace
