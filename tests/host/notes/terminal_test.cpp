// The notes at a terminal: what the host reads of the notes table itself,
// `show --text`, the exit code of a code without notes, one clear line for a
// failure, and many runs into one page folder at once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "host/notes/notes_text.h"
#include "host/db/host_databases.h"
#include "host/host_session.h"
#include "tests/host/notes/run_host.h"

namespace fs = std::filesystem;

namespace {

const std::string kModuleDir = QAV_MODULE_DIR;

// A value of the sample database, read with SQLite directly.
std::string SampleValue(const std::string& sql, const std::string& code) {
  sqlite3* db = nullptr;
  sqlite3_open_v2((kModuleDir + "/vorn.db3").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  sqlite3_bind_text(statement, 1, code.c_str(), -1, SQLITE_TRANSIENT);
  std::string value;
  if (sqlite3_step(statement) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

std::string NameOf(const std::string& code) { return SampleValue("SELECT NAME FROM vorn_text WHERE CODE = ?", code); }

std::size_t Lines(const std::string& text) { return std::size_t(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

TEST(NotesCodes, NormalizeFormatAndSectionNumerals) {
  const std::pair<const char*, const char*> codes[] = {
      {"01", "01"},         {"0101", "0101"},         {"0101 21", "010121"}, {"0101.21.000.0", "0101210000"},
      {"", nullptr},        {"1", nullptr},           {"123", nullptr},      {"12345", nullptr},
      {"01012100001", nullptr}, {"01a1", nullptr},    {"-0101", nullptr},    {"0101/..", nullptr},
      {"s1", "s01"},        {"S 01", "s01"},          {"s21", "s21"},        {"s001", nullptr},
      {"s", nullptr},       {"1s", nullptr},          {"ss1", nullptr},      {"s1a", nullptr},
  };
  for (const auto& [code, digits] : codes) {
    const auto normal = NormalizeCode(code);
    EXPECT_EQ(normal.has_value(), digits != nullptr) << code;
    if (digits && normal) {
      EXPECT_EQ(*normal, digits) << code;
    }
  }
  EXPECT_EQ(FormatCode("0101210000"), "0101 21 000 0");
  EXPECT_EQ(FormatCode("01"), "01");
  EXPECT_EQ(SectionNumeral("01"), "I");
  EXPECT_EQ(SectionNumeral("14"), "XIV");
  EXPECT_EQ(SectionNumeral("21"), "XXI");
  EXPECT_EQ(SectionNumeral("x"), "x");
  EXPECT_EQ(Printable("a\nb\x1b[31m"), "a?b?[31m");
  EXPECT_EQ(Printable(std::string(100, 'x')), std::string(80, 'x') + "…");
}

class NotesReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.Server().SetEchoReports(false);
    databases_ = NewObject<HostDatabases>(session_.Server().Config());
    ContributeDatabases(*databases_, session_.Server());
    session_.LoadFolder(kModuleDir);
    session_.StartModules();
    session_.OpenDatabases(*databases_);
  }
  HostSession session_;
  ComPtr<HostDatabases> databases_;
};

TEST_F(NotesReaderTest, PathRunsFromTheSectionToTheCodesOwnLevel) {
  const NotesReader reader(*databases_);
  EXPECT_EQ(reader.FileName(), fs::canonical(kModuleDir + "/vorn.db3").string());
  const auto path = reader.Path("0101210000");
  ASSERT_TRUE(path);
  ASSERT_EQ(path->size(), 4u);
  const char* labels[] = {"Раздел I", "Группа 01", "Товарная позиция 0101", "Субпозиция 0101 21"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ((*path)[i].Label(), labels[i]);
  EXPECT_EQ((*path)[2].name, NameOf("0101"));
  EXPECT_EQ((*path)[3].text, SampleValue("SELECT TEXT FROM vorn_text WHERE CODE = ?", "010121"));
  for (const char* none : {"9999", "99", "0199", "010199", "0101990000"}) EXPECT_FALSE(reader.Path(none)) << none;
}

TEST_F(NotesReaderTest, OutlineListsEveryLevelAfterTheOneAboveIt) {
  const std::vector<NotesLevel> outline = NotesReader(*databases_).Outline();
  ASSERT_FALSE(outline.empty());
  EXPECT_EQ(outline.front().kind, NotesLevel::kSection);
  std::size_t sections = 0, headings = 0;
  const NotesLevel* section = nullptr;
  const NotesLevel* group = nullptr;
  for (const NotesLevel& level : outline) {
    EXPECT_TRUE(level.text.empty());
    switch (level.kind) {
      case NotesLevel::kSection: section = &level, group = nullptr, ++sections; break;
      case NotesLevel::kGroup:
        ASSERT_TRUE(section);
        EXPECT_EQ(level.section, section->section);
        group = &level;
        break;
      case NotesLevel::kHeading:
        ASSERT_TRUE(group) << level.code;
        EXPECT_EQ(level.code.substr(0, 2), group->code);
        ++headings;
        break;
      case NotesLevel::kSubheading:
      case NotesLevel::kSubdivision: ADD_FAILURE() << "a subheading in the outline: " << level.code;
    }
  }
  EXPECT_EQ(sections, 3u);
  EXPECT_EQ(headings, std::stoul(SampleValue("SELECT COUNT(*) FROM vorn_text WHERE LENGTH(CODE) = 4 AND ?1 = ''", "")));
}

TEST(ShowText, PrintsTheTitleThePathAndTheText) {
  const RunResult run = RunQavhost({"show", "0101", "--text"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("Товарная позиция 0101. " + NameOf("0101") + "\nРаздел I › Группа 01 › Товарная позиция 0101\n\n", 0),
            0u)
      << run.out;
  // Every paragraph of the heading's notes, without markup.
  const std::string text = SampleValue("SELECT TEXT FROM vorn_text WHERE CODE = ?", "0101");
  EXPECT_NE(run.out.find(text.substr(0, text.find('\n'))), std::string::npos);
  EXPECT_NE(run.out.find("- лошади и ослы, входящие в состав передвижного цирка"), std::string::npos);
  EXPECT_EQ(run.out.find('<'), std::string::npos);
}

// National subdivisions of ten digits below subheading 0101 21.
constexpr const char* kSubdivisions =
    "INSERT INTO vorn_text (S, G, P, CODE, NAME, TEXT) VALUES "
    "('01', '01', '01', '0101210010', 'Чистопородные племенные', 'Текст подсубпозиции'), "
    "('01', '01', '01', ' 0101210090', 'Прочие', '');";

TEST(ShowText, ATenDigitCodeIsALevelAndAFallBackSaysSo) {
  ScratchDir root;
  const fs::path module = qavtest::ModuleWithNotes(root.Path(), kSubdivisions);
  ASSERT_FALSE(module.empty());
  const std::string trail = "Раздел I › Группа 01 › Товарная позиция 0101 › Субпозиция 0101 21";
  const std::string fallBack = "» нет; ниже приведены пояснения к вышестоящим уровням.\n";
  struct Case {
    const char* code;
    std::string start;  // of what is printed
    bool fellBack;
  };
  const Case cases[] = {
      {"0101210010", "Подсубпозиция 0101 21 001 0. Чистопородные племенные\n" + trail + " › Подсубпозиция 0101 21 001 0\n\nТекст подсубпозиции\n", false},
      {"0101 21 009 0", "Подсубпозиция 0101 21 009 0. Прочие\n" + trail + " › Подсубпозиция 0101 21 009 0\n\nПояснений к этому уровню нет.\n", false},
      {"0101219990", "Субпозиция 0101 21. " + NameOf("010121") + "\n" + trail + "\n\nПояснений к уровню «Подсубпозиция 0101 21 999 0" + fallBack, true},
      {"010121", "Субпозиция 0101 21. " + NameOf("010121") + "\n" + trail + "\n\n", false},
  };
  for (const Case& c : cases) {
    const RunResult run = RunQavhost({"show", c.code, "--text", "--module", module.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind(c.start, 0), 0u) << run.out;
    EXPECT_EQ(run.out.find(fallBack) != std::string::npos, c.fellBack) << run.out;
  }
  const RunResult subheading = RunQavhost({"show", "010121", "--text", "--module", module.string()});
  EXPECT_NE(subheading.out.find("\nВходящие позиции:\n  0101 21 001 0  Чистопородные племенные\n  0101 21 009 0  Прочие\n"),
            std::string::npos)
      << subheading.out;
  // A section's code prints the section.
  const RunResult section = RunQavhost({"show", "s1", "--text"});
  EXPECT_EQ(section.exitCode, 0) << section.err;
  const std::string name = SampleValue("SELECT NAME FROM vorn_text WHERE S = ? AND CODE = ''", "01");
  EXPECT_EQ(section.out.rfind("Раздел I. " + name + "\nРаздел I\n\n", 0), 0u) << section.out;
  EXPECT_EQ(section.out.find(fallBack), std::string::npos);
  // The sample's own ten-digit code falls back to its subheading.
  const RunResult sample = RunQavhost({"show", "0101210000", "--text"});
  EXPECT_NE(sample.out.find("«Подсубпозиция 0101 21 000 0" + fallBack), std::string::npos) << sample.out;
}

// The first line of the notes of a level of the sample.
std::string FirstLine(const std::string& sql, const std::string& key) {
  const std::string text = SampleValue(sql, key);
  return text.substr(0, text.find('\n'));
}

TEST(ShowText, PrintsWhatThePageShowsThePositionsBelowAndTheNotesAbove) {
  const RunResult run = RunQavhost({"show", "0101", "--text"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string below = "\nВходящие позиции:\n  0101 21  " + NameOf("010121") + "\n  0101 29  " + NameOf("010129") +
                            "\n  0101 30  " + NameOf("010130") + "\n  0101 90  " + NameOf("010190") + "\n";
  const std::size_t positions = run.out.find(below);
  EXPECT_NE(positions, std::string::npos) << run.out;
  const std::size_t above = run.out.find("\nИз пояснений к вышестоящим уровням\n\nГруппа 01. " + NameOf("01") + "\n");
  EXPECT_NE(above, std::string::npos) << run.out;
  EXPECT_LT(positions, above);
  // The group's exclusions, then the section's notes.
  const std::size_t group = run.out.find("- рыб, ракообразных, моллюсков и прочих водных беспозвоночных (группа 03);");
  const std::size_t section = run.out.find(
      "\nРаздел I. " + SampleValue("SELECT NAME FROM vorn_text WHERE S = ? AND CODE = ''", "01") + "\n" +
      FirstLine("SELECT TEXT FROM vorn_text WHERE S = ? AND CODE = ''", "01"));
  EXPECT_LT(above, group);
  EXPECT_NE(section, std::string::npos) << run.out;
  EXPECT_LT(group, section);
  // A section lists its groups; a subheading has nothing below it.
  const RunResult sectionRun = RunQavhost({"show", "s01", "--text"});
  EXPECT_NE(sectionRun.out.find("\nВходящие позиции:\n  01  " + NameOf("01") + "\n  02  " + NameOf("02") + "\n"),
            std::string::npos)
      << sectionRun.out;
  EXPECT_EQ(sectionRun.out.find("Из пояснений к вышестоящим уровням"), std::string::npos);
  EXPECT_EQ(RunQavhost({"show", "010121", "--text"}).out.find("Входящие позиции"), std::string::npos);
}

TEST(Show, PagesLinkAsServedPagesDo) {
  ScratchDir pages;
  const RunResult run = RunQavhost({"show", "0101", "--out", pages.Path().string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string page = ReadWholeFile(pages.Path() / "tnved-0101.html");
  for (const char* link : {"href=\"tnved-s01.html\"", "href=\"tnved-01.html\"", "href=\"tnved-010121.html\""})
    EXPECT_NE(page.find(link), std::string::npos) << link;
}

TEST(ShowText, ACodeWithoutNotesOrNotACodeExitsWith3AndOneLineEach) {
  struct Case {
    std::vector<std::string> codes;
    std::size_t shown;  // codes printed
    const char* message;
  };
  const Case cases[] = {
      {{"9999"}, 0, "qavhost: 9999 has no notes in "},
      {{"0101990000"}, 0, "qavhost: 0101990000 has no notes in "},
      {{"abc"}, 0, "qavhost: 'abc' is not a commodity code (2, 4 or 6 to 10 digits)\n"},
      {{"01\x1b" "01"}, 0, "qavhost: '01?01' is not a commodity code"},
      {{"0101", "9999", "0102"}, 2, "qavhost: 9999 has no notes in "},
  };
  for (const bool text : {true, false}) {
    for (const Case& c : cases) {
      ScratchDir pages;
      std::vector<std::string> args = {"show"};
      args.insert(args.end(), c.codes.begin(), c.codes.end());
      args.insert(args.end(), {"--out", pages.Path().string()});
      if (text) args.push_back("--text");
      const RunResult run = RunQavhost(args);
      EXPECT_EQ(run.exitCode, 3) << c.codes[0];
      EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
      EXPECT_EQ(Lines(run.err), 1u) << run.err;
      if (!text) {
        EXPECT_EQ(Lines(run.out), c.shown) << run.out;
      }
    }
  }
}

TEST(Show, SixteenRunsIntoOneFolderEachPrintTheirOwnPage) {
  const std::vector<std::string> codes = {"01",   "0101", "010121", "010129", "010130", "010190", "0102", "010221",
                                          "010231", "0103", "010310", "0104", "0105", "010511", "0106", "02"};
  ScratchDir root;
  const fs::path pages = root.Path() / "pages";
  std::vector<QavhostProcess> runs;
  for (std::size_t i = 0; i < codes.size(); ++i)
    runs.emplace_back(std::vector<std::string>{"show", codes[i], "--out", pages.string()}, root.Path(), int(i));
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const RunResult run = runs[i].Wait();
    const fs::path page = pages / ("tnved-" + codes[i] + ".html");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, page.string() + "\n");
    EXPECT_NE(ReadWholeFile(page).find("<title>"), std::string::npos);
    const std::string title = ReadWholeFile(page).substr(ReadWholeFile(page).find("<title>"));
    EXPECT_NE(title.find(NameOf(codes[i])), std::string::npos) << codes[i];
  }
  // Only the pages are left: every run removed its private folder.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(pages)) {
    EXPECT_EQ(entry.path().extension(), ".html") << entry.path();
    ++entries;
  }
  EXPECT_EQ(entries, codes.size());
}

TEST(Show, AFailureIsOneLineAndTheScriptsReportOnlyWithVerbose) {
  ScratchDir root;
  const fs::path module = root.Path() / "module";
  fs::create_directories(module);
  fs::create_symlink(kModuleDir + "/VornTNVED.so", module / "VornTNVED.so");
  fs::copy_file(kModuleDir + "/vorn.db3", module / "vorn.db3");
  WriteWholeFile(module / "plib/vorntnved/__init__.py", "");
  WriteWholeFile(module / "plib/vorntnved/vorn.py",
                     "def show_html(code):\n    raise OSError('the disk is full')\n");
  const std::vector<std::string> show = {"show", "0101", "--module", module.string(), "--out",
                                         (root.Path() / "pages").string()};
  const RunResult brief = RunQavhost(show);
  EXPECT_EQ(brief.exitCode, 1);
  EXPECT_EQ(brief.err, "qavhost: showing 0101 failed: OSError: the disk is full\n");
  std::vector<std::string> verbose = show;
  verbose.push_back("--verbose");
  const RunResult full = RunQavhost(verbose);
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(full.err.find("Traceback"), std::string::npos) << full.err;
  EXPECT_NE(full.err.find("in show_html"), std::string::npos) << full.err;

  // Without a Python run-time the module cannot say why: the host names the
  // library it would have loaded.
  setenv("QAV_PYTHON_LIBRARY", "/nonexistent/libpython3.so", 1);
  const RunResult noPython = RunQavhost({"show", "0101", "--out", (root.Path() / "pages").string()});
  unsetenv("QAV_PYTHON_LIBRARY");
  EXPECT_EQ(noPython.exitCode, 1);
  EXPECT_EQ(noPython.err, "qavhost: showing 0101 failed: No Python engine was created (could the Python run-time "
                          "library /nonexistent/libpython3.so be loaded? QAV_PYTHON_LIBRARY sets it)\n");

  // A module folder without its database: the host names the file.
  fs::remove(module / "vorn.db3");
  const RunResult noDatabase = RunQavhost({"show", "0101", "--text", "--module", module.string()});
  EXPECT_EQ(noDatabase.exitCode, 1);
  const std::string last = noDatabase.err.substr(noDatabase.err.rfind("qavhost:"));
  EXPECT_EQ(last.rfind("qavhost: The host does not serve the notes table vorn_text: Cannot open the database " +
                           (module / "vorn.db3").string(),
                       0),
            0u)
      << noDatabase.err;

  // A page folder that cannot be made.
  WriteWholeFile(root.Path() / "file", "");
  const RunResult blocked = RunQavhost({"show", "0101", "--out", (root.Path() / "file/pages").string()});
  EXPECT_EQ(blocked.exitCode, 1);
  EXPECT_EQ(blocked.err.rfind("qavhost: Cannot make the page folder " + (root.Path() / "file/pages").string() + ": ", 0),
            0u)
      << blocked.err;
  EXPECT_EQ(Lines(blocked.err), 1u);
}
