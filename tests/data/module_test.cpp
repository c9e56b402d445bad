// The built notes module through its exports, as a host meets it: what it
// declares at setServer and in which order, and what remains of its data
// module when managers go.
#include <gtest/gtest.h>

#include "host/db/host_databases.h"
#include "host/host_server.h"
#include "host/host_session.h"
#include "host/module_library.h"
#include "interfaces/qav_TLB.h"
#include "platform/com/bstr.h"
#include "platform/rtl/text.h"
#include "tests/data/notes_support.h"

using namespace table_test;

namespace {

const GUID kManager = GUID::Literal("{E04AD161-51BD-41D2-9F02-6441651D9A6C}");
const String kLibrary = String(QAV_MODULE_DIR) + "/VornTNVED.so";

class RecordingServer : public HostServer {
 public:
  std::vector<String>* journal = nullptr;
  HRESULT RegisterAction(BSTR Name, IQAVAction* Action) override {
    journal->push_back("action " + WideToUtf8(BStr::Wide(Name)));
    return HostServer::RegisterAction(Name, Action);
  }
  HRESULT RegisterModuleInfo(IModuleInfo* Info) override {
    journal->push_back("info " + WideToUtf8(BStr::Take(Info->GetId())));
    return HostServer::RegisterModuleInfo(Info);
  }
};

// What the host read of a table while it took it.
struct TableSeen {
  std::vector<String> fields;   // NAME/type/size
  std::vector<String> indexes;  // NAME/fields/options
};

class RecordingDatabases : public HostDatabases {
 public:
  using HostDatabases::HostDatabases;
  std::vector<String>* journal = nullptr;
  std::map<String, TableSeen> seen;

  std::int32_t RegisterAlias(IQAVAlias* Alias) override {
    journal->push_back("alias " + WideToUtf8(BStr::Take(Alias->Get_Name())));
    return HostDatabases::RegisterAlias(Alias);
  }
  std::int32_t RegisterTable(BSTR DatabaseName, IQAVDataset* Dataset) override {
    const String name = WideToUtf8(BStr::Take(Dataset->Get_tablename()));
    journal->push_back("table " + WideToUtf8(BStr::Wide(DatabaseName)) + " " + name + " \"" + WideToUtf8(BStr::Take(Dataset->Get_FullName())) +
                       "\"");
    TableSeen& table = seen[name];
    for (std::int32_t i = 0; i < Dataset->Get_FieldCount(); ++i) {
      ComPtr<IQAVField> f = Adopt(Dataset->Get_Field(i));
      table.fields.push_back(WideToUtf8(BStr::Take(f->Get_FieldName())) + "/" + std::to_string(f->Get_DataType()) + "/" +
                             std::to_string(f->Get_Size()));
    }
    for (std::int32_t i = 0; i < Dataset->Get_IndexCount(); ++i) {
      ComPtr<IQAVIndex> x = Adopt(Dataset->Get_Index(i));
      table.indexes.push_back(WideToUtf8(BStr::Take(x->Get_IndexName())) + "/" + WideToUtf8(BStr::Take(x->Get_IndexFields())) + "/" +
                              std::to_string(x->Get_Options()));
    }
    return HostDatabases::RegisterTable(DatabaseName, Dataset);
  }
};

// A host whose every declaration a module makes lands in one journal.
struct JournalHost {
  ComPtr<RecordingServer> server{NewObject<RecordingServer>()};
  ComPtr<RecordingDatabases> databases{NewObject<RecordingDatabases>(server->Config())};
  ComPtr<RecordingDBConfig> config;

  JournalHost() {
    server->SetEchoReports(false);
    ContributeDatabases(*databases, *server);
    ComPtr<IQAVDBConfig> own;
    Supports(static_cast<IQAVServer*>(server.get()), own);
    config = ComPtr<RecordingDBConfig>(NewObject<RecordingDBConfig>(own, String()));
    server->AddService(IQAVDBConfig::IID, static_cast<IQAVDBConfig*>(config.get()));
    server->journal = &config->calls;
    databases->journal = &config->calls;
  }
  ~JournalHost() { server->Shutdown(); }
  const std::vector<String>& Journal() const { return config->calls; }
  std::int32_t Errors() const { return std::int32_t(server->Reports().size()); }
};

ComPtr<IQAVModule> NewManager(ModuleLibrary& library) {
  return library.CreateObject(kManager).Query<IQAVModule>();
}

}  // namespace

TEST(NotesModule, SetServerDeclaresSettingsAliasTablesActionsThenInformation) {
  // The library goes last: the host's actions live in it.
  ModuleLibrary library(kLibrary);
  JournalHost host;
  ComPtr<IQAVModule> manager = NewManager(library);
  ASSERT_EQ(manager->setServer(host.server.get()), S_OK);

  EXPECT_EQ(host.Journal(), (std::vector<String>{
                                "delete Пояснения SQLITE_ENCRYPT",
                                "write Пояснения sqlite.file",
                                "write Пояснения readonly Да",
                                "alias Пояснения",
                                "table Пояснения vorn_text \"Пояснения. Текст\"",
                                "table Пояснения vorn_images \"Пояснения. Картинки\"",
                                "action CLOSETABLES",
                                "action STOPSERVER",
                                "action CREATETABLES",
                                "info VornTNVED",
                                "action SERVERSTARTED",
                            }));
  EXPECT_EQ(host.databases->seen["vorn_text"].fields,
            (std::vector<String>{"ID/3/0", "S/1/2", "G/1/2", "P/1/2", "CODE/1/6", "NAME/1/255", "TEXT/16/1"}));
  EXPECT_EQ(host.databases->seen["vorn_text"].indexes, (std::vector<String>{"ID/ID/3", "CODE/CODE/8", "TEXT/TEXT/72"}));
  EXPECT_EQ(host.databases->seen["vorn_images"].fields, (std::vector<String>{"ID/3/0", "CODE/1/255", "PICTURE/15/1"}));
  EXPECT_EQ(host.databases->seen["vorn_images"].indexes, (std::vector<String>{"ID/ID/3", "CODE/CODE/8"}));

  // The host took both tables from the built database, read-only.
  EXPECT_TRUE(host.databases->Refusals().empty());
  HostDatabase* notes = host.databases->FindDatabase(u"Пояснения");
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->FileName(), String(QAV_MODULE_DIR) + "/vorn.db3");
  EXPECT_TRUE(notes->ReadOnly());
  EXPECT_EQ(notes->Tables().size(), 2u);
  for (const char16_t* action : {u"CREATETABLES", u"CLOSETABLES", u"STOPSERVER"})
    EXPECT_EQ(host.server->Fire(action, nullptr), S_OK);
  EXPECT_EQ(host.Errors(), 0);
}

TEST(NotesModule, ActionsOfAGoneDataModuleReachNothing) {
  ModuleLibrary library(kLibrary);
  JournalHost host;
  ComPtr<IQAVModule> manager = NewManager(library);
  ASSERT_EQ(manager->setServer(host.server.get()), S_OK);
  // A second setServer replaces the data module; the first one's actions stay
  // registered but disarmed.
  ASSERT_EQ(manager->setServer(host.server.get()), S_OK);
  EXPECT_EQ(host.server->ActionCount(u"CLOSETABLES"), 2);
  EXPECT_EQ(host.server->Fire(u"CLOSETABLES", nullptr), S_OK);
  EXPECT_EQ(host.server->Fire(u"CREATETABLES", nullptr), S_OK);

  manager = nullptr;
  EXPECT_EQ(host.server->ActionCount(u"CLOSETABLES"), 2);
  for (const char16_t* action : {u"CLOSETABLES", u"STOPSERVER", u"CREATETABLES", u"SERVERSTARTED"})
    EXPECT_EQ(host.server->Fire(action, nullptr), S_OK) << WideToUtf8(action);
  EXPECT_EQ(host.Errors(), 0);
  EXPECT_EQ(library.CanUnloadNow(), S_OK);
}

TEST(NotesModule, EachManagerKeepsItsOwnDataModule) {
  ModuleLibrary library(kLibrary);
  JournalHost host;
  ComPtr<IQAVModule> first = NewManager(library);
  ComPtr<IQAVModule> second = NewManager(library);
  ASSERT_EQ(first->setServer(host.server.get()), S_OK);
  ASSERT_EQ(second->setServer(host.server.get()), S_OK);
  // The first manager goes with its data module; the second one's actions
  // still reach a data module that lives.
  first = nullptr;
  EXPECT_EQ(host.server->Fire(u"CLOSETABLES", nullptr), S_OK);
  EXPECT_EQ(host.server->Fire(u"CREATETABLES", nullptr), S_OK);
  EXPECT_EQ(host.Errors(), 0);
  second = nullptr;
  EXPECT_EQ(host.server->Fire(u"CLOSETABLES", nullptr), S_OK);
}
