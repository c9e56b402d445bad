// What the host tells its user about the databases it serves: the listing
// of `qavhost tables`, and the command line of qavhost with a settings file.
#include <gtest/gtest.h>

#include "host/db/tables_listing.h"
#include "tests/host/module_side.h"
#include "tests/support/run_qavhost.h"

using namespace hostdb_test;

namespace {

}  // namespace

TEST(TablesListing, ShowsDatabasesAliasesTablesRowCountsAndRefusals) {
  ScratchDir dir;
  HostFixture host;
  ComPtr<TestAlias> alias = host.DeclareDatabase(u"Пояснения", dir / "notes.db3", false);
  ComPtr<TestDataset> text(NewObject<TestDataset>(u"vorn_text", u"Пояснения. Текст"));
  text->Field(u"ID", ftInteger)->Index(u"ID", u"ID", kIndexPrimary | kIndexUnique);
  ASSERT_EQ(host.Register(u"Пояснения", text.get()), 0);
  host.Manager().ExecSQL(u"Пояснения", u"INSERT INTO vorn_text VALUES (1), (2), (3)", nullptr, false);
  EXPECT_NE(host.Register(u"Пояснения", NewObject<TestDataset>(u"vorn_empty")), 0);
  ComPtr<TestAlias> paradox(NewObject<TestAlias>(u"Архив", u"BDE"));
  host.Ask<IQAVAliasList>()->RegisterAlias(paradox.get());

  const String listing = TablesListing(host.Databases());
  const String lines[] = {
           "Database Пояснения\n",
           "  File: " + (dir / "notes.db3") + "\n",
           "  Server: " + WideToUtf8(BStr::Take(alias->Get_ServerGUID())) + "\n",
           String("  Alias Пояснения (driver: none given, SQLite)\n"),
           "  Table vorn_text \"Пояснения. Текст\", provider " + WideToUtf8(BStr::Take(text->Get_ProviderName())) + ": 3 rows\n",
           String("Refused:\n"),
           String("  the table vorn_empty of Пояснения: The table vorn_empty has no data fields\n"),
           String("  the alias of Архив: The database Архив needs the driver BDE"),
  };
  for (const String& line : lines)
    EXPECT_NE(listing.find(line), String::npos) << line << "\nin:\n" << listing;
  EXPECT_EQ(listing.find("Database Архив"), String::npos) << listing;
}

TEST(Qavhost, SettingsFileMistakesAndUsage) {
  ScratchDir dir;
  const String bad = dir / "bad.ini";
  WriteFileBytes(bad, "[Пояснения]\nreadonly Да\n");
  struct Case {
    std::vector<String> args;
    int exitCode;
    String message;
  };
  const Case cases[] = {
      {{"tables", "--config", bad}, 1, bad + ":2: expected [section] or key = value"},
      {{"info", "--config", dir.Path().string()}, 1, "is a folder"},
      {{"tables", "--config"}, 2, "--config needs a file"},
      {{"tables", "extra"}, 2, "'tables' takes no arguments"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunQavhost(dir.Path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.message;
    EXPECT_NE(r.err.find(c.message), String::npos) << r.err;
  }
  const RunResult help = RunQavhost(dir.Path(), {"--help"});
  EXPECT_NE(help.out.find("--config FILE"), String::npos);
  EXPECT_NE(help.out.find("  tables "), String::npos);
}
