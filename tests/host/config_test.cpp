// The host's settings: IQAVConfig and IQAVDBConfig over one set of settings,
// kept in a settings file that survives a round trip, is read as people
// write it, and is refused with the place of the mistake when malformed.
#include <gtest/gtest.h>

#include "host/host_config.h"
#include "platform/com/error_info.h"
#include "tests/host/module_side.h"

using namespace hostdb_test;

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
    for (const Setting& s : kAwkwardSettings) EXPECT_EQ(config->WriteValue(s.section, s.key, s.value), S_OK);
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
  EXPECT_EQ(dbConfig->WriteValue(u"Пояснения", u"readonly", u"Да"), S_OK);
  EXPECT_EQ(config->ReadSetting(u"ПОЯСНЕНИЯ", u"ReadOnly", u"?"), u"Да");
  EXPECT_EQ(config->WriteSetting(u"Update", u"VornTNVED", u"Нет"), S_OK);
  EXPECT_TRUE(dbConfig->ValueExists(u"update", u"vorntnved"));
  EXPECT_EQ(dbConfig->Get_SectionCount(), 2);
  EXPECT_EQ(dbConfig->Get_SectionName(1), u"Update");
  EXPECT_EQ(dbConfig->Get_SectionName(2), u"");
  // Operation 5 removes a value; a second time there is nothing to remove.
  EXPECT_EQ(dbConfig->DeleteValue(u"Пояснения", u"readonly"), S_OK);
  EXPECT_EQ(dbConfig->DeleteValue(u"Пояснения", u"readonly"), S_FALSE);
  EXPECT_EQ(config->ReadSetting(u"Пояснения", u"readonly", u"gone"), u"gone");
  EXPECT_EQ(dbConfig->EraseSection(u"update"), S_OK);
  EXPECT_FALSE(dbConfig->SectionExists(u"Update"));
}

TEST(HostConfig, ADeletedValueLeavesTheFile) {
  ScratchDir dir;
  const String file = dir / "settings.ini";
  WriteFileBytes(file, "[Пояснения]\nSQLITE_ENCRYPT = secret\nsqlite.file = a.db3\n");
  {
    HostFixture host;
    host.Server().LoadConfig(file);
    EXPECT_EQ(host.Ask<IQAVDBConfig>()->DeleteValue(u"Пояснения", u"SQLITE_ENCRYPT"), S_OK);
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
    const char* text;
    const char* where;
  };
  const Case cases[] = {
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
    WriteFileBytes(file, c.text);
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

TEST(HostConfig, AnUnchangedValueLeavesTheFileAlone) {
  ScratchDir dir;
  const String file = dir / "kept.ini";
  const String text = "# my notes about this host\n[Пояснения]\nreadonly = Да\n";
  WriteFileBytes(file, text);
  HostConfig config;
  config.Attach(file);
  config.Write(u"пояснения", u"READONLY", u"Да");
  EXPECT_EQ(ReadFileBytes(file), text);
  config.Write(u"Пояснения", u"readonly", u"Нет");
  EXPECT_NE(ReadFileBytes(file), text);
  EXPECT_FALSE(fs::exists(file + ".tmp" + std::to_string(getpid())));
}

TEST(HostConfig, ASettingThatCannotBeSavedStaysInMemoryAndIsReported) {
  ScratchDir dir;
  // A file "inside" a regular file cannot be written, not even by root.
  WriteFileBytes(dir / "plain", "");
  HostFixture host;
  host.Server().LoadConfig(dir / "plain/settings.ini");
  ComPtr<IQAVDBConfig> config = host.Ask<IQAVDBConfig>();
  TakeErrorMessage();
  EXPECT_EQ(config->WriteValue(u"Пояснения", u"readonly", u"Да"), E_FAIL);
  EXPECT_NE(TakeErrorMessage().find("Cannot write the settings file"), String::npos);
  EXPECT_EQ(config->ReadValue(u"Пояснения", u"readonly"), u"Да");
  ASSERT_FALSE(host.Server().Reports().empty());
  EXPECT_EQ(host.Server().Reports().back().kind, HostServer::Report::kWarning);
}
