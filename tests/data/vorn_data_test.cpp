// The notes data module: what its form makes, the database settings it
// writes, and its two tables served by the reference host from a copy of
// the built notes database.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/QAVAlias.h"
#include "data/vorn_data.h"
#include "notes/vorn_func.h"
#include "table/cdsTable.h"
#include "table/host_fixture.h"
#include "table/table_fixture.h"
#include "tests/data/notes_support.h"
#include "tests/support/text_arg.h"

using test_text::Arg;

using namespace table_test;

namespace {

const WideString kNotes = u"Пояснения";

// A host whose notes database is a copy of the built one in the test's folder.
struct NotesHost {
  HostForTables host;
  ComPtr<RecordingDBConfig> config;

  NotesHost() {
    std::filesystem::copy_file(String(QAV_MODULE_DIR) + "/vorn.db3", host.Path("vorn.db3"));
    config = ComPtr<RecordingDBConfig>(NewObject<RecordingDBConfig>(host.Ask<IQAVDBConfig>(), host.Path("vorn.db3")));
    host.Server().AddService(IQAVDBConfig::IID, static_cast<IQAVDBConfig*>(config.get()));
  }
};


}  // namespace

TEST(NotesDataModule, TheFormMakesTheAliasTheTwoTablesAndTheirFieldsInOrder) {
  ObjectPtr<Tdm_vorn> dm = MakeObject<Tdm_vorn>(nullptr);
  EXPECT_EQ(dm->Name(), "dm_vorn");
  const Strings order = {"tvorn_text",   "tvorn_textID",   "tvorn_textS",         "tvorn_textG",
                         "tvorn_textP",  "tvorn_textCODE", "tvorn_textNAME",      "tvorn_textTEXT",
                         "vorn_conn",    "tvorn_images",   "tvorn_imagesID",      "tvorn_imagesCODE",
                         "tvorn_imagesPICTURE"};
  ASSERT_EQ(dm->ComponentCount(), int(order.size()));
  for (int i = 0; i < dm->ComponentCount(); ++i) EXPECT_EQ(dm->Components(i)->Name(), order[std::size_t(i)]);
  for (TComponent* c : std::initializer_list<TComponent*>{
           dm->tvorn_text, dm->vorn_conn, dm->tvorn_textID, dm->tvorn_textS, dm->tvorn_textG, dm->tvorn_textP,
           dm->tvorn_textCODE, dm->tvorn_textNAME, dm->tvorn_images, dm->tvorn_imagesID, dm->tvorn_imagesCODE,
           dm->tvorn_imagesPICTURE, dm->tvorn_textTEXT})
    ASSERT_NE(c, nullptr);
  EXPECT_EQ(dm->tvorn_textTEXT, dm->FindComponent("tvorn_textTEXT"));

  EXPECT_TRUE(dm->vorn_conn->LoadFromFile());
  EXPECT_EQ(dm->vorn_conn->Databasename(), "Пояснения");
  EXPECT_EQ(dm->vorn_conn->ServerGUID(), "");
  EXPECT_EQ(dm->vorn_conn->DriverType(), "");

  struct TableCase {
    TcdsTable* table;
    const char* tableName;
    const char* fullName;
    Strings indexes;
    const char* indexName;
    const char* indexFieldNames;
    std::vector<std::tuple<const char*, TFieldType, int>> fields;
  };
  const TableCase tables[] = {
      {dm->tvorn_text,
       "vorn_text",
       "Пояснения. Текст",
       {"ID", "CODE", "/tTEXT"},
       "ID",
       "",
       {{"ID", ftInteger, 0},
        {"S", ftString, 2},
        {"G", ftString, 2},
        {"P", ftString, 2},
        {"CODE", ftString, 6},
        {"NAME", ftString, 255},
        {"TEXT", ftMemo, 1}}},
      {dm->tvorn_images,
       "vorn_images",
       "Пояснения. Картинки",
       {"ID", "CODE"},
       "",
       "ID",
       {{"ID", ftInteger, 0}, {"CODE", ftString, 255}, {"PICTURE", ftBlob, 1}}},
  };
  for (const TableCase& c : tables) {
    SCOPED_TRACE(c.tableName);
    TcdsTable& t = *c.table;
    EXPECT_EQ(t.TableName(), c.tableName);
    EXPECT_EQ(t.Databasename(), "Пояснения");
    EXPECT_EQ(t.Fullname(), c.fullName);
    EXPECT_EQ(t.RemoteServer(), dm->vorn_conn);
    ASSERT_EQ(t.Indexes()->Count(), int(c.indexes.size()));
    for (int i = 0; i < t.Indexes()->Count(); ++i) EXPECT_EQ(t.Indexes()->Strings(i), c.indexes[std::size_t(i)]);
    EXPECT_EQ(t.IndexName(), c.indexName);
    EXPECT_EQ(t.IndexFieldNames(), c.indexFieldNames);
    EXPECT_EQ(t.UpdateType(), umReplace);
    EXPECT_TRUE(t.AutoCreate());
    EXPECT_FALSE(t.FromModule());
    EXPECT_FALSE(t.ForceCheck());
    EXPECT_EQ(t.Tag(), 0);
    ASSERT_EQ(t.FieldCount(), int(c.fields.size()));
    for (int i = 0; i < t.FieldCount(); ++i) {
      const auto& [name, type, size] = c.fields[std::size_t(i)];
      EXPECT_EQ(t.Fields()[i]->FieldName(), name);
      EXPECT_EQ(t.Fields()[i]->DataType(), type) << name;
      EXPECT_EQ(t.Fields()[i]->Size(), size) << name;
    }
  }
  // Without a host nothing was declared, and the actions have no host to go to.
  EXPECT_TRUE(dm->ProblemTables().empty());
}

TEST(NotesDataModule, WritesTheDatabaseSettingsFirstAndOnlyWithBothConfigInterfaces) {
  NotesHost notes;
  notes.host.Ask<IQAVDBConfig>()->WriteValue(Arg(kNotes), Arg(u"SQLITE_ENCRYPT"), Arg(u"ключ"));
  notes.config->calls.clear();
  ObjectPtr<Tdm_vorn> dm = MakeObject<Tdm_vorn>(nullptr);
  EXPECT_EQ(notes.config->calls, (Strings{"delete Пояснения SQLITE_ENCRYPT", "write Пояснения sqlite.file",
                                          "write Пояснения readonly Да"}));
  String path;
  ASSERT_TRUE(GetDatabasePath(path));
  EXPECT_EQ(notes.config->writtenFiles, (Strings{path}));
  EXPECT_FALSE(notes.host.Ask<IQAVDBConfig>()->ValueExists(Arg(kNotes), Arg(u"SQLITE_ENCRYPT")));
  EXPECT_TRUE(dm->ProblemTables().empty());

  // The section is the alias's database name at the time of the call.
  notes.config->calls.clear();
  dm->vorn_conn->SetDatabasename("Другая");
  dm->set_default_dbconfig(notes.host.Host());
  EXPECT_EQ(notes.config->calls.front(), "delete Другая SQLITE_ENCRYPT");

  HostForTables bare;
  bare.Server().Refuse(IQAVConfig::IID);
  ObjectPtr<Tdm_vorn> unconfigured = MakeObject<Tdm_vorn>(nullptr);
  EXPECT_FALSE(bare.Ask<IQAVDBConfig>()->SectionExists(Arg(kNotes)));
}

TEST(NotesDataModule, ItsTablesAreServedByTheHostThroughItsAlias) {
  NotesHost notes;
  ObjectPtr<Tdm_vorn> dm = MakeObject<Tdm_vorn>(nullptr);
  ASSERT_TRUE(dm->ProblemTables().empty());
  TcdsTable& text = *dm->tvorn_text;
  TcdsTable& images = *dm->tvorn_images;
  EXPECT_EQ(text.ProviderName(), "prv_vorn_text");
  EXPECT_EQ(images.ProviderName(), "prv_vorn_images");
  EXPECT_TRUE(dm->vorn_conn->Server());

  // The text table's form selects the client index "ID", which the host's
  // packets bring under the name of the table's index description.
  ASSERT_EQ(text.IndexName(), "ID");
  text.Open();
  EXPECT_EQ(text.IndexName(), "ID");
  EXPECT_TRUE(dm->vorn_conn->Connected());
  EXPECT_EQ(text.RecordCount(), RowsInFile(notes.host.Path("vorn.db3"), "vorn_text"));
  images.Open();
  EXPECT_EQ(images.RecordCount(), RowsInFile(notes.host.Path("vorn.db3"), "vorn_images"));

  text.First();
  text.Next();
  const String before = text.FieldByName("ID")->AsString();
  EXPECT_EQ(text.IndexValEx("NAME", "CODE", {"0101"}, ""), "Лошади, ослы, мулы и лошаки живые");
  EXPECT_EQ(text.get_indexfieldnames(), "ID");
  EXPECT_EQ(text.IndexValEx("NAME", "CODE", {"9999"}, "нет"), "нет");

  text.SetIndexString("ID");
  text.First();
  text.Next();
  EXPECT_EQ(text.FieldByName("ID")->AsString(), before);
  text.pushb();
  text.Last();
  text.Refresh();
  text.First();
  text.popb();
  EXPECT_EQ(text.FieldByName("ID")->AsString(), before);

  // CLOSETABLES closes both tables and disconnects the alias; the next open
  // connects again.
  notes.host.Server().Fire(u"CLOSETABLES", nullptr);
  EXPECT_FALSE(text.Active());
  EXPECT_FALSE(images.Active());
  EXPECT_FALSE(dm->vorn_conn->Connected());
  EXPECT_TRUE(notes.host.Server().Reports().empty());
  images.Open();
  EXPECT_TRUE(dm->vorn_conn->Connected());
  EXPECT_EQ(images.RecordCount(), RowsInFile(notes.host.Path("vorn.db3"), "vorn_images"));
}

TEST(NotesDataModule, ATableThatFetchesNothingUpFrontFetchesTheRecordItSearches) {
  NotesHost notes;
  ObjectPtr<Tdm_vorn> dm = MakeObject<Tdm_vorn>(nullptr);
  TcdsTable& text = *dm->tvorn_text;
  text.SetIndexFieldNames("CODE");
  text.SetPacketRecords(0);
  text.Open();
  EXPECT_EQ(text.RecordCount(), 0);
  EXPECT_TRUE(text.MyFindKey({"0101"}));
  EXPECT_EQ(text.FieldByName("NAME")->AsString(), "Лошади, ослы, мулы и лошаки живые");
  EXPECT_EQ(text.RecordCount(), 1);
  EXPECT_FALSE(text.MyFindKey({"9999"}));
  EXPECT_EQ(text.FieldByName("CODE")->AsString(), "0101");
}
