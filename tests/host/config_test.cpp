// The host's settings: IQAVConfig and IQAVDBConfig over one set of settings,
// kept in a settings file that survives a round trip, is read as people
// write it, and is refused with the place of the mistake when malformed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string_view>
#include <tuple>

#include "host/db/host_config.h"
#include "platform/com/error_info.h"
#include "tests/host/module_side.h"
#include "tests/support/run_qavhost.h"
#include "tests/support/text_arg.h"

using namespace hostdb_test;
using test_text::Arg;
using test_text::Text;

namespace {

struct Setting {
  WideString section, key, value;
};

// Texts that only survive the file when they are escaped.
const Setting kAwkwardSettings[] = {
    {u"Пояснения", u"sqlite.file", u"/srv/qav/vorn.db3"},
    {u"Пояснения", u"readonly", u"Да"},
    {u"  padded section  ", u"  padded key  ", u"  padded value  "},
    {u"brackets [x] ]", u"[key", u"[value]"},
    {u"comments", u"#key", u"# not a comment"},
    {u"comments", u";key", u"; not a comment either"},
    {u"equals", u"a=b", u"c = d = e"},
    {u"lines", u"multi", u"first\nsecond\r\nthird\ttabbed"},
    {u"escapes", u"back\\slash", u"C:\\path\\n"},
    {u"control", u"bell", u"\a\x1F\x7F"},
    {u"empty", u"nothing", u""},
    {u"quotes", u"'single'", u"\"double\" and 'single'"},
};

}  // namespace

TEST(HostConfig, ValuesSurviveTheFileWhateverTheyHold) {
  ScratchDir dir;
  const String file = dir / "qavhost.ini";
  {
    HostFixture host;
    host.Server().LoadConfig(file);
    ComPtr<IQAVDBConfig> config = host.Ask<IQAVDBConfig>();
    for (const Setting& s : kAwkwardSettings) EXPECT_EQ(config->WriteValue(Arg(s.section), Arg(s.key), Arg(s.value)), S_OK);
  }
  HostConfig reread;
  reread.Attach(file);
  for (const Setting& s : kAwkwardSettings)
    EXPECT_EQ(reread.Read(s.section, s.key), std::optional<WideString>(s.value)) << WideToUtf8(s.key);
  const std::vector<WideString> sections = reread.Sections();
  ASSERT_FALSE(sections.empty());
  EXPECT_EQ(sections.front(), u"Пояснения");
  EXPECT_EQ(sections.size(), 10u);
}

TEST(HostConfig, BothInterfacesSeeOneSetOfSettings) {
  HostFixture host;
  ComPtr<IQAVConfig> config = host.Ask<IQAVConfig>();
  ComPtr<IQAVDBConfig> dbConfig = host.Ask<IQAVDBConfig>();
  EXPECT_EQ(dbConfig->WriteValue(Arg(u"Пояснения"), Arg(u"readonly"), Arg(u"Да")), S_OK);
  EXPECT_EQ(Text(config->ReadSetting(Arg(u"ПОЯСНЕНИЯ"), Arg(u"ReadOnly"), Arg(u"?"))), u"Да");
  EXPECT_EQ(config->WriteSetting(Arg(u"Update"), Arg(u"VornTNVED"), Arg(u"Нет")), S_OK);
  EXPECT_TRUE(dbConfig->ValueExists(Arg(u"update"), Arg(u"vorntnved")));
  EXPECT_EQ(dbConfig->Get_SectionCount(), 2);
  EXPECT_EQ(Text(dbConfig->Get_SectionName(1)), u"Update");
  EXPECT_EQ(Text(dbConfig->Get_SectionName(2)), u"");
  // Operation 5 removes a value; a second time there is nothing to remove.
  EXPECT_EQ(dbConfig->DeleteValue(Arg(u"Пояснения"), Arg(u"readonly")), S_OK);
  EXPECT_EQ(dbConfig->DeleteValue(Arg(u"Пояснения"), Arg(u"readonly")), S_FALSE);
  EXPECT_EQ(Text(config->ReadSetting(Arg(u"Пояснения"), Arg(u"readonly"), Arg(u"gone"))), u"gone");
  EXPECT_EQ(dbConfig->EraseSection(Arg(u"update")), S_OK);
  EXPECT_FALSE(dbConfig->SectionExists(Arg(u"Update")));
}

TEST(HostConfig, ADeletedValueLeavesTheFile) {
  ScratchDir dir;
  const String file = dir / "settings.ini";
  WriteFileBytes(file, "[Пояснения]\nSQLITE_ENCRYPT = secret\nsqlite.file = a.db3\n");
  {
    HostFixture host;
    host.Server().LoadConfig(file);
    EXPECT_EQ(host.Ask<IQAVDBConfig>()->DeleteValue(Arg(u"Пояснения"), Arg(u"SQLITE_ENCRYPT")), S_OK);
  }
  HostConfig reread;
  reread.Attach(file);
  EXPECT_FALSE(reread.Read(u"Пояснения", u"SQLITE_ENCRYPT"));
  EXPECT_EQ(reread.Read(u"Пояснения", u"sqlite.file"), std::optional<WideString>(u"a.db3"));
}

TEST(HostConfig, ReadsAFileAsPeopleWriteIt) {
  ScratchDir dir;
  const String file = dir / "hand.ini";
  WriteFileBytes(file,
                 "\xEF\xBB\xBF# written by hand\r\n"
                 "\r\n"
                 "; another comment\n"
                 "  [ Пояснения ]  \n"
                 "sqlite.file=vorn.db3\n"
                 "\treadonly   =   Да  \n"
                 "[other]\n"
                 "padded = \\s\\stwo blanks kept\\s\\s\n"
                 "[Пояснения]\n"
                 "late = joins the first section\n");
  HostConfig config;
  config.Attach(file);
  EXPECT_EQ(config.Read(u"Пояснения", u"sqlite.file"), std::optional<WideString>(u"vorn.db3"));
  EXPECT_EQ(config.Read(u"Пояснения", u"readonly"), std::optional<WideString>(u"Да"));
  EXPECT_EQ(config.Read(u"Пояснения", u"late"), std::optional<WideString>(u"joins the first section"));
  EXPECT_EQ(config.Read(u"other", u"padded"), std::optional<WideString>(u"  two blanks kept  "));
  EXPECT_EQ(config.Sections().size(), 2u);
}

TEST(HostConfig, ARewriteKeepsEveryLineItDoesNotChange) {
  ScratchDir dir;
  const String file = dir / "hand.ini";
  WriteFileBytes(file,
                 "\xEF\xBB\xBF# The clerk's host\n"
                 "; kept as written\n"
                 "\n"
                 "[Пояснения]\n"
                 "  sqlite.file   =  /srv/old.db3   \n"
                 "# the notes stay read-only\n"
                 "readonly=Да\n"
                 "SQLITE_ENCRYPT = ключ\n"
                 "\n"
                 "[Склад]   \n"
                 "postgresql.conninfo = host=db dbname=store\n"
                 "; the end of the store\n"
                 "\n"
                 "[Update]\n"
                 "VornTNVED = Нет\n"
                 "# about the notes once more\n"
                 "[пояснения]\n"
                 "late = x");
  HostConfig config;
  config.Attach(file);
  config.Write(u"Пояснения", u"SQLITE.FILE", u"/srv/new.db3");
  config.Write(u"Пояснения", u"readonly", u"Да");
  config.Delete(u"Пояснения", u"SQLITE_ENCRYPT");
  config.Write(u"Склад", u"readonly", u"Нет");
  config.EraseSection(u"update");
  config.Write(u"Новый", u"key", u"value");
  config.Write(u"ПОЯСНЕНИЯ", u"added", u" 1");
  config.Write(u"Пояснения", u"late", u"y");
  config.Write(u"Пояснения", u"late", u"x");
  EXPECT_EQ(ReadWholeFile(file),
            "\xEF\xBB\xBF# The clerk's host\n"
            "; kept as written\n"
            "\n"
            "[Пояснения]\n"
            "sqlite.file = /srv/new.db3\n"
            "# the notes stay read-only\n"
            "readonly=Да\n"
            "\n"
            "[Склад]   \n"
            "postgresql.conninfo = host=db dbname=store\n"
            "readonly = Нет\n"
            "; the end of the store\n"
            "\n"
            "# about the notes once more\n"
            "[пояснения]\n"
            "late = x\n"
            "added = \\s1\n"
            "\n"
            "[Новый]\n"
            "key = value\n");
  HostConfig reread;
  reread.Attach(file);
  EXPECT_EQ(reread.Sections(), (std::vector<WideString>{u"Пояснения", u"Склад", u"Новый"}));
  EXPECT_EQ(reread.Values(u"Пояснения"),
            (std::vector<std::pair<WideString, WideString>>{
                {u"sqlite.file", u"/srv/new.db3"}, {u"readonly", u"Да"}, {u"late", u"x"}, {u"added", u" 1"}}));

  // A section removed and made again, and a key likewise, come after what
  // stayed, as they do in memory.
  config.EraseSection(u"Склад");
  config.Write(u"Склад", u"readonly", u"Да");
  config.Delete(u"Пояснения", u"readonly");
  config.Write(u"Пояснения", u"readonly", u"Да");
  const String text = ReadWholeFile(file);
  EXPECT_NE(text.find("; the end of the store\n\n# about"), String::npos) << text;
  EXPECT_NE(text.find("added = \\s1\nreadonly = Да\n\n[Новый]\nkey = value\n\n[Склад]\nreadonly = Да\n"), String::npos)
      << text;
  reread.Attach(file);
  EXPECT_EQ(reread.Sections(), (std::vector<WideString>{u"Пояснения", u"Новый", u"Склад"}));
}

TEST(HostConfig, LinesTheHostAddsEndAsTheFilesLinesEnd) {
  ScratchDir dir;
  const String file = dir / "crlf.ini";
  WriteFileBytes(file, "# from another system\r\n[s]\r\na = 1\r\n");
  HostConfig config;
  config.Attach(file);
  config.Write(u"s", u"b", u"2");
  config.Write(u"t", u"c", u"3");
  EXPECT_EQ(ReadWholeFile(file), "# from another system\r\n[s]\r\na = 1\r\nb = 2\r\n\r\n[t]\r\nc = 3\r\n");
}

TEST(HostConfig, TheNotesModulesDefaultsLeaveTheAdministratorsLines) {
  // The module writes the file of its database and read-only at every start;
  // what it does not change stays as the administrator wrote it.
  ScratchDir dir;
  const String file = dir / "qavhost.ini";
  const String before =
      "# This host serves the notes to the customs office.\n"
      "\n"
      "[Update]\n"
      "VornTNVED = Нет   ; asked by the office\n"
      "\n"
      "[Пояснения]\n"
      "# where the notes are\n"
      "sqlite.file = " QAV_MODULE_DIR "/vorn.db3\n"
      "\n"
      "; the end\n";
  WriteFileBytes(file, before);
  const RunResult r = RunQavhost(dir.Path(), {"info", "--config", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  String expected = before;
  const String fileLine = "sqlite.file = " QAV_MODULE_DIR "/vorn.db3\n";
  expected.insert(expected.find(fileLine) + fileLine.size(), "readonly = Да\n");
  EXPECT_EQ(ReadWholeFile(file), expected);
}

TEST(HostConfig, AFileOfManySectionsReadsInLinearTime) {
  // Finding each section by a search through those before it took minutes
  // for this file.
  constexpr int kSections = 100000;
  String text;
  for (int i = 0; i < kSections; ++i) text += "[База " + std::to_string(i) + "]\nreadonly = Да\n";
  text += "[база 0]\nlast = 1\n";
  ScratchDir dir;
  const String file = dir / "many.ini";
  WriteFileBytes(file, text);
  HostConfig config;
  config.Attach(file);
  EXPECT_EQ(config.Sections().size(), std::size_t(kSections));
  EXPECT_EQ(config.Read(u"БАЗА 99999", u"READONLY"), std::optional<WideString>(u"Да"));
  EXPECT_EQ(config.Read(u"База 0", u"last"), std::optional<WideString>(u"1"));
  config.Write(u"База 50000", u"readonly", u"Нет");
  const String was = "[База 50000]\nreadonly = Да\n";
  text.replace(text.find(was), was.size(), "[База 50000]\nreadonly = Нет\n");
  EXPECT_EQ(ReadWholeFile(file), text);
}

TEST(HostConfig, AMalformedFileSaysWhereAndChangesNothing) {
  struct Case {
    std::string_view text;
    const char* where;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"[s]\nkey = \\x00\n", ":2: "},
      {"[s]\nok = 1\nkey = a\0b\n"sv, ":3: "},
      {"[s\0]\n"sv, ":1: "},
      {"[s]\na = 1\nb = \xC3\x28\n", ":3: "},
      {"[s]\n\n\na = \xFF\n", ":4: "},
      {"[open\nkey = value\n", ":1: "},
      {"key = value\n", ":1: "},
      {"[s]\njust text\n", ":2: "},
      {"[s]\nkey = \\q\n", ":2: "},
      {"[s]\nkey = \\x8A\n", ":2: "},
      {"[s]\nkey = tail\\\n", ":2: "},
      {"[s]\na = 1\n\nA = 2\n", ":4: "},
      {"[s]\n = nameless\n", ":2: "},
      {"[]\n", ":1: "},
  };
  ScratchDir dir;
  const String file = dir / "bad.ini";
  for (const Case& c : cases) {
    WriteFileBytes(file, String(c.text));
    HostConfig config;
    config.Write(u"kept", u"key", u"value");
    try {
      config.Attach(file);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(file + c.where), String::npos) << e.Message();
    }
    EXPECT_EQ(config.Read(u"kept", u"key"), std::optional<WideString>(u"value")) << c.text;
    EXPECT_EQ(config.FileName(), "");
  }
  WriteFileBytes(file, "[s]\nkey = \xC3\x28\n");
  HostConfig config;
  EXPECT_THROW(config.Attach(file), Exception);
}

TEST(HostConfig, WhatIsNotARegularFileOfSensibleSizeIsRefused) {
  ScratchDir dir;
  const String fifo = dir / "fifo.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const String large = dir / "large.ini";
  WriteFileBytes(large, "[s]\n" + String(5 << 20, '#') + "\n");
  const struct {
    String path;
    const char* what;
  } cases[] = {
      {fifo, " is not a regular file"},
      {"/dev/zero", " is not a regular file"},
      {large, " is larger than 4 MB"},
      {dir.Path().string(), " is a folder"},
  };
  for (const auto& c : cases) {
    HostConfig config;
    try {
      config.Attach(c.path);
      ADD_FAILURE() << "accepted: " << c.path;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "The settings file " + c.path + c.what);
    }
    EXPECT_EQ(config.FileName(), "");
  }
}

TEST(HostConfig, ANulCharacterIsNeverStored) {
  using namespace std::string_view_literals;
  HostConfig config;
  for (const auto& [section, key, value] : {std::tuple{u"s"sv, u"k"sv, u"a\0b"sv}, {u"s"sv, u"k\0"sv, u"v"sv},
                                            {u"s\0"sv, u"k"sv, u"v"sv}}) {
    EXPECT_THROW(config.Write(section, key, value), Exception);
  }
  EXPECT_TRUE(config.Sections().empty());
}

TEST(HostConfig, AnUnchangedValueLeavesTheFileAlone) {
  ScratchDir dir;
  const String file = dir / "kept.ini";
  const String text = "# my notes about this host\n[Пояснения]\nreadonly = Да\n";
  WriteFileBytes(file, text);
  HostConfig config;
  config.Attach(file);
  config.Write(u"пояснения", u"READONLY", u"Да");
  EXPECT_EQ(ReadWholeFile(file), text);
  config.Write(u"Пояснения", u"readonly", u"Нет");
  EXPECT_NE(ReadWholeFile(file), text);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(HostConfig, TemporaryFilesOfDeadProcessesAreRemovedThoseOfLiveOnesKept) {
  ScratchDir dir;
  const String file = dir / "qavhost.ini";
  WriteFileBytes(file, "[s]\nkey = value\n");
  // A process that ended (a host killed mid-rewrite) and one that still runs
  // (another host writing its own rewrite).
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const pid_t running = fork();
  if (running == 0) {
    pause();
    _exit(0);
  }
  const String stale = file + ".~qavsave." + std::to_string(ended) + ".1";
  const String staleNumbered = file + ".~qavsave." + std::to_string(ended) + ".3";
  const String live = file + ".~qavsave." + std::to_string(running) + ".1";
  const String unrelated = dir / "other.ini.~qavsave." + std::to_string(ended) + ".1";
  // A name of the form temporary files once had is a name a user may pick.
  const String usersOwn = file + ".tmp" + std::to_string(ended);
  for (const String& name : {stale, staleNumbered, live, unrelated, usersOwn}) WriteFileBytes(name, "[half");
  {
    HostConfig config;
    config.Attach(file);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(staleNumbered));
    WriteFileBytes(stale, "[half");
    config.Write(u"s", u"key", u"changed");
  }
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(unrelated));
  EXPECT_TRUE(fs::exists(usersOwn));
  HostConfig reread;
  reread.Attach(file);
  EXPECT_EQ(reread.Read(u"s", u"key"), std::optional<WideString>(u"changed"));
}

TEST(HostConfig, ASettingThatCannotBeSavedStaysInMemoryAndIsReported) {
  ScratchDir dir;
  // A file "inside" a regular file cannot be written, not even by root.
  WriteFileBytes(dir / "plain", "");
  HostFixture host;
  host.Server().LoadConfig(dir / "plain/settings.ini");
  ComPtr<IQAVDBConfig> config = host.Ask<IQAVDBConfig>();
  TakeErrorMessage();
  EXPECT_EQ(config->WriteValue(Arg(u"Пояснения"), Arg(u"readonly"), Arg(u"Да")), E_FAIL);
  EXPECT_NE(TakeErrorMessage().find("Cannot write the settings file"), String::npos);
  EXPECT_EQ(Text(config->ReadValue(Arg(u"Пояснения"), Arg(u"readonly"))), u"Да");
  ASSERT_FALSE(host.Server().Reports().empty());
  EXPECT_EQ(host.Server().Reports().back().kind, HostServer::Report::kWarning);
}
