// Showing notes end to end: the built module folder, loaded by the host and
// asked for codes through IQAVVorn, and qavhost run as a user runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/host_session.h"
#include "interfaces/qav_tnved.h"
#include "platform/com/error_info.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/files.h"
#include "platform/rtl/text.h"
#include "tests/support/run_qavhost.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const String kModuleDir = QAV_MODULE_DIR;
const String kQavhost = String(QAV_BINARY_DIR) + "/bin/qavhost";

void WriteFile(const fs::path& path, const String& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Runs qavhost with the arguments and environment additions, its output
// in a folder of its own.
RunResult RunInScratch(std::vector<String> args, const std::vector<String>& env = {}) {
  const ScratchDir scratch;
  return RunQavhost(scratch.Path(), std::move(args), env);
}

// A module folder beside the built one: the library linked in, the sample
// database copied, and scripts that log what the module asks of them.
fs::path CountingModuleFolder(const fs::path& folder) {
  fs::create_directories(folder);
  fs::create_symlink(kModuleDir + "/VornTNVED.so", folder / "VornTNVED.so");
  fs::copy_file(kModuleDir + "/vorn.db3", folder / "vorn.db3");
  const fs::path log = folder / "calls.log";
  WriteFile(folder / "plib/vorntnved/__init__.py",
            "import os\nwith open(os.environ['QAV_TEST_LOG'], 'a') as f: f.write('package\\n')\n");
  WriteFile(folder / "plib/vorntnved/vorn.py",
            "import os, vorn_tnved\n"
            "with open(os.environ['QAV_TEST_LOG'], 'a') as f: f.write('import\\n')\n"
            "def show_html(code):\n"
            "    with open(os.environ['QAV_TEST_LOG'], 'a') as f: f.write('show %r\\n' % code)\n"
            "    os.makedirs(os.environ['VORN_OUTPUT_DIR'], exist_ok=True)\n"
            "    out = os.path.join(os.environ['VORN_OUTPUT_DIR'], 'page.html')\n"
            "    with open(out, 'w') as f: f.write(vorn_tnved.vorn_caption())\n"
            "    return out\n");
  return log;
}

}  // namespace

TEST(ShowCode, SampleCodeGivesAPageWithCaptionAndNotes) {
  const ScratchDir scratch;
  const fs::path out = scratch.Path();
  const RunResult r = RunInScratch({"show", "0101", "--out", out.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, (out / "tnved-0101.html").string() + "\n");

  const String page = ReadWholeFile(out / "tnved-0101.html");
  TDateTime modified = 0;
  ASSERT_TRUE(FileAge(kModuleDir + "/vorn.db3", modified));
  EXPECT_NE(page.find("Ворнель. Версия " QAV_PROJECT_VERSION " от " + FormatDateTime("dd.mm.yyyy", modified)),
            String::npos);
  EXPECT_NE(page.find("Лошади, ослы, мулы и лошаки живые"), String::npos);
}

// An empty code is not a code: qavhost says so and does not ask the module
// (exit code 3); the module's own answer to it is tested with the bridge.
TEST(ShowCode, ImportsOnceCallsTwiceAndPassesNoEmptyCode) {
  const ScratchDir scratch;
  const fs::path root = scratch.Path();
  const fs::path log = CountingModuleFolder(root / "module");
  const RunResult r = RunInScratch({"show", "0101", "", "0102", "--module", (root / "module").string(), "--out",
                                  (root / "pages").string()},
                                 {"QAV_TEST_LOG=" + log.string()});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(r.err, "qavhost: '' is not a commodity code (2, 4 or 6 to 10 digits)\n");
  EXPECT_EQ(ReadWholeFile(log), "package\nimport\nshow '0101'\nshow '0102'\n");
  // The scripts' call back into the module: the caption with the version.
  EXPECT_EQ(ReadWholeFile(root / "pages/page.html").rfind("Ворнель. Версия " QAV_PROJECT_VERSION " от ", 0), 0u);
}

TEST(ShowCode, FolderNameCannotChangeWhatRuns) {
  const ScratchDir scratch;
  const fs::path root = scratch.Path();
  const fs::path marker = root / "ran";
  // Were the folder pasted into a Python command, this name would run code.
  const String name = "m\"\\\n\");open(\"" + marker.string() + "\",\"w\")#";
  const fs::path log = CountingModuleFolder(root / name);
  const RunResult r = RunInScratch({"show", "0101", "--module", (root / name).string(), "--out",
                                  (root / "pages").string()},
                                 {"QAV_TEST_LOG=" + log.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadWholeFile(log), "package\nimport\nshow '0101'\n");
  EXPECT_FALSE(fs::exists(marker));
}

TEST(ShowCode, WithoutAPythonRunTimeTheModuleStartsAndShowingFails) {
  const RunResult info = RunInScratch({"info"}, {"QAV_PYTHON_LIBRARY=/nonexistent/libpython3.so"});
  EXPECT_EQ(info.exitCode, 0);
  EXPECT_EQ(info.err, "");
  const ScratchDir scratch;
  const fs::path out = scratch.Path();
  const RunResult show =
      RunInScratch({"show", "0101", "--out", out.string()}, {"QAV_PYTHON_LIBRARY=/nonexistent/libpython3.so"});
  EXPECT_EQ(show.exitCode, 1);
  EXPECT_NE(show.err.find("No Python engine was created"), String::npos) << show.err;
}

TEST(Qavhost, CommandLine) {
  const RunResult help = RunInScratch({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: qavhost"), String::npos);
  struct Case {
    std::vector<String> args;
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {{}, 2, "no command given"},
      {{"frobnicate"}, 2, "unknown command frobnicate"},
      {{"show"}, 2, "'show' needs an argument"},
      {{"info", "--bogus"}, 2, "unknown option --bogus"},
      {{"info", "--module"}, 2, "--module needs a folder"},
      {{"info", "--module", "/nonexistent/folder"}, 1, "does not exist"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunInScratch(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.message;
    EXPECT_NE(r.err.find(c.message), String::npos) << r.err;
  }
  const RunResult info = RunInScratch({"info"});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  for (const char* line : {"Module: Ворнель", "  {16D4F613-1053-4553-8C29-FA9D53EB139C}",
                           "  {E04AD161-51BD-41D2-9F02-6441651D9A6C}", "  Id: VornTNVED",
                           "  Version: " QAV_PROJECT_VERSION,
                           "Actions registered:\n  1. CLOSETABLES\n  2. STOPSERVER\n  3. CREATETABLES\n"
                           "  4. SERVERSTARTED\n"})
    EXPECT_NE(info.out.find(line), String::npos) << line << "\n" << info.out;
}

namespace {

// Gives a file a last-modification time of 5 March 2019, 12:00 local time.
void SetMarch5th2019(const fs::path& path, bool ofTheLinkItself) {
  std::tm tm{};
  tm.tm_year = 2019 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, ofTheLinkItself ? AT_SYMLINK_NOFOLLOW : 0), 0);
}

}  // namespace

TEST(ShowCode, DatabaseDateIsDayMonthYearUnderAnyLocale) {
  const ScratchDir scratch;
  const fs::path root = scratch.Path();
  const fs::path log = CountingModuleFolder(root / "module");
  // The database is reached through a link; its target's time counts.
  fs::rename(root / "module/vorn.db3", root / "notes.db3");
  fs::create_symlink(root / "notes.db3", root / "module/vorn.db3");
  SetMarch5th2019(root / "notes.db3", false);
  for (const char* locale : {"C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "ru_RU.UTF-8"}) {
    const RunResult r = RunInScratch({"show", "0101", "--module", (root / "module").string(), "--out",
                                    (root / "pages").string()},
                                   {"QAV_TEST_LOG=" + log.string(), String("LC_ALL=") + locale,
                                    String("LANG=") + locale});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(root / "pages/page.html"), "Ворнель. Версия " QAV_PROJECT_VERSION " от 05.03.2019") << locale;
  }
}

TEST(Qavhost, TestInstallationMarkerSuffixesTheModuleKey) {
  // A copy of the host program in a folder of its own, beside its libraries
  // (a copy, not a link: the temporary folder may be on another file system).
  const ScratchDir scratch;
  const fs::path root = scratch.Path();
  fs::create_directories(root / "bin");
  fs::copy_file(kQavhost, root / "bin/qavhost");
  fs::create_directory_symlink(String(QAV_BINARY_DIR) + "/lib", root / "lib");
  const String host = (root / "bin/qavhost").string();
  auto idLine = [&] {
    const String command = "'" + host + "' info --module '" + kModuleDir + "' 2>/dev/null | grep 'Id:'";
    FILE* pipe = popen(command.c_str(), "r");
    std::array<char, 256> line{};
    const String text = fgets(line.data(), line.size(), pipe) ? line.data() : "";
    pclose(pipe);
    return text;
  };
  EXPECT_EQ(idLine(), "  Id: VornTNVED\n");
  WriteFile(root / "bin/.test", "");
  EXPECT_EQ(idLine(), "  Id: VornTNVED_TEST\n");
  fs::remove(root / "bin/.test");
  EXPECT_EQ(idLine(), "  Id: VornTNVED\n");
}
