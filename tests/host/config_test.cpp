// The host's settings: IQAVConfig and IQAVDBConfig over one set of settings,
// kept in a settings file that survives a round trip, is read as people
// write it, and is refused with the place of the mistake when malformed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string_view>
#include <tuple>

#include "host/host_config.h"
#include "platform/com/error_info.h"
#include "tests/host/module_side.h"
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
  const String stale = file + ".tmp" + std::to_string(ended);
  const String staleNumbered = file + ".tmp" + std::to_string(ended) + ".3";
  const String live = file + ".tmp" + std::to_string(running);
  const String unrelated = dir / "other.ini.tmp" + std::to_string(ended);
  for (const String& name : {stale, staleNumbered, live, unrelated}) WriteFileBytes(name, "[half");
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
