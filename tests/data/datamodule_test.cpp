// The data-module base with the reference host: which components it
// declares, in which order, what becomes of refused tables, the three
// actions and the host dialogs.
#include <gtest/gtest.h>

#include <functional>

#include "data/QAVAlias.h"
#include "data/qav_datamodule.h"
#include "platform/forms/class_registry.h"
#include "platform/forms/form_reader.h"
#include "table/cdsTable.h"
#include "table/host_fixture.h"

using namespace table_test;

namespace {

const WideString kStore = u"Склад";

// goods is served; ghost and late have no fields, so the host refuses them;
// parts and lines are details of goods; the components tagged 1001 stay
// out of everything.
const FormResource storeForm("StoreDm", R"(
inherited dm_store: StoreDm
  object goods: TcdsTable
    TableName = 'goods'
    Databasename = 'Склад'
    Fullname = 'Склад. Товары'
    RemoteServer = store_conn
    Indexes = ('ID')
    object goodsID: TIntegerField
      FieldName = 'ID'
    end
    object goodsNAME: TStringField
      FieldName = 'NAME'
      Size = 20
    end
  end
  object store_conn: TQAVAlias
    LoadFromFile = True
    Databasename = 'Склад'
  end
  object ghost: TcdsTable
    TableName = 'ghost'
    Databasename = 'Склад'
    Fullname = 'Склад. Призрак'
  end
  object hidden: TcdsTable
    Tag = 1001
    TableName = 'hidden'
    Databasename = 'Склад'
    Fullname = 'Склад. Скрытая'
  end
  object hidden_conn: TQAVAlias
    Tag = 1001
    Databasename = 'Скрытая'
  end
  object ds_goods: TDataSource
    DataSet = goods
  end
  object parts: TcdsTable
    TableName = 'parts'
    Databasename = 'Склад'
    Fullname = 'Склад. Детали'
    MasterSource = ds_goods
    MasterFields = 'ID'
    object partsGOOD: TIntegerField
      FieldName = 'GOOD'
    end
  end
  object lines: TcdsTable
    TableName = 'lines'
    Databasename = 'Склад'
    Fullname = 'Склад. Строки'
    MasterSource = ds_goods
    MasterFields = 'ID'
    PacketRecords = 5
    object linesGOOD: TIntegerField
      FieldName = 'GOOD'
    end
  end
  object late: TcdsTable
    TableName = 'late'
    Databasename = 'Склад'
    Fullname = 'Склад. Поздняя'
  end
end
)");

class StoreDm : public Tqavdm {
 public:
  explicit StoreDm(TComponent* AOwner) : Tqavdm(AOwner) {
    InitForm("StoreDm");
    RegisterTables(GlobalServer().get());
  }
  TcdsTable* goods = nullptr;
  TcdsTable* ghost = nullptr;
  TcdsTable* hidden = nullptr;
  TcdsTable* parts = nullptr;
  TcdsTable* lines = nullptr;
  TcdsTable* late = nullptr;
  TQAVAlias* store_conn = nullptr;
};

const RegisteredClass storeDmClass = ClassBuilder<StoreDm>("StoreDm", "Tqavdm")
                                         .Component("goods", &StoreDm::goods)
                                         .Component("ghost", &StoreDm::ghost)
                                         .Component("hidden", &StoreDm::hidden)
                                         .Component("parts", &StoreDm::parts)
                                         .Component("lines", &StoreDm::lines)
                                         .Component("late", &StoreDm::late)
                                         .Component("store_conn", &StoreDm::store_conn)
                                         .Register();

std::vector<WideString> ActionNames(HostServer& server) {
  std::vector<WideString> names;
  for (const auto& r : server.Registrations()) names.push_back(r.name);
  return names;
}

const std::vector<WideString> kActions = {u"CLOSETABLES", u"STOPSERVER", u"CREATETABLES"};

// Two aliases that start unbound and not loading from the host, and a table
// between them in the form.
const FormResource orderForm("OrderDm", R"(
inherited dm_order: OrderDm
  object first_conn: TQAVAlias
    LoadFromFile = False
    Databasename = 'Первая'
  end
  object books: TcdsTable
    TableName = 'books'
    Databasename = 'Первая'
    Fullname = 'Книги'
  end
  object second_conn: TQAVAlias
    LoadFromFile = False
    Databasename = 'Вторая'
  end
end
)");

class OrderDm : public Tqavdm {
 public:
  explicit OrderDm(TComponent* AOwner) : Tqavdm(AOwner) { InitForm("OrderDm"); }
};

const RegisteredClass orderDmClass = ClassBuilder<OrderDm>("OrderDm", "Tqavdm").Register();

// The host's table list, alias list and IQAVServer2 in one, noting each
// registration and each request for IQAVServer2 or IDBManager2 with the
// state of the data module's aliases at that moment.
class OrderRecorder : public Implements<TInterfacedObject, IQAVTableList, IQAVAliasList, IQAVServer2> {
 public:
  std::function<String()> aliasState;
  std::vector<String> steps;

  std::int32_t RegisterTable(BSTR, IQAVDataset* Dataset) override {
    steps.push_back("RegisterTable " + WideToUtf8(BStr::Take(Dataset->Get_tablename())) + ": " + aliasState());
    return 0;
  }
  std::int32_t RegisterAlias(IQAVAlias* Alias) override {
    steps.push_back("RegisterAlias " + WideToUtf8(BStr::Take(Alias->Get_Name())) + ": " + aliasState());
    return 0;
  }
  VARIANT_BOOL HasServerObject(const GUID&) override { return VARIANT_FALSE; }
  IUnknown* CreateServerObject(const GUID&) override { return nullptr; }

 protected:
  void* GetInterface(const GUID& iid) override {
    if (iid == IQAVServer2::IID) steps.push_back("IQAVServer2: " + aliasState());
    if (iid == IDBManager2::IID) steps.push_back("IDBManager2: " + aliasState());
    return Implements::GetInterface(iid);
  }
};

}  // namespace

TEST(DataModule, DeclaresItsAliasesAndTablesButNotThoseTagged1001) {
  HostForTables host;
  host.Configure(kStore, "store.db3", false);
  ObjectPtr<StoreDm> dm = MakeObject<StoreDm>(nullptr);

  // The alias was taken and bound; the hidden one not.
  ASSERT_EQ(host.Databases().Aliases().size(), 1u);
  EXPECT_EQ(host.Databases().Aliases()[0].name, kStore);
  EXPECT_TRUE(dm->store_conn->Server());
  EXPECT_TRUE(dm->store_conn->LoadFromFile());
  EXPECT_FALSE(BStr::Take(dm->store_conn->Get_ServerGUID()).empty());

  // Tables taken get their provider; the refused ones are kept in order.
  EXPECT_EQ(dm->goods->ProviderName(), "prv_goods");
  EXPECT_EQ(dm->parts->ProviderName(), "prv_parts");
  EXPECT_EQ(dm->ProblemTables(), (std::vector<TcdsTable*>{dm->ghost, dm->late}));
  EXPECT_EQ(host.Databases().FindDatabase(kStore)->FindTable(u"hidden"), nullptr);
  EXPECT_EQ(dm->hidden->ProviderName(), "");

  // Detail tables that fetch everything at once fetch with their master instead.
  EXPECT_EQ(dm->goods->PacketRecords(), -1);
  EXPECT_EQ(dm->parts->PacketRecords(), 0);
  EXPECT_EQ(dm->lines->PacketRecords(), 5);
  EXPECT_EQ(ActionNames(host.Server()), kActions);

  TStringList list;
  list.Add("old");
  dm->getTableList(list);
  ASSERT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Strings(0), "Склад. Товары");
  EXPECT_EQ(list.Objects(0), dm->goods);
  EXPECT_EQ(list.Strings(4), "Склад. Поздняя");
  dm->getAliasList(list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Strings(0), "Склад");
  EXPECT_EQ(list.Objects(0), dm->store_conn);

  EXPECT_EQ(dm->getDataset("GOODS"), dm->goods);
  EXPECT_EQ(dm->getDataset("store_conn"), nullptr);
  EXPECT_EQ(dm->getDataset("nothing"), nullptr);
}

TEST(DataModule, EachAliasIsRegisteredThenBoundThenLoadsFromTheHostBeforeTheNextAndTheTables) {
  ComPtr<HostServer> server(NewObject<HostServer>());
  server->SetEchoReports(false);
  ComPtr<OrderRecorder> recorder(NewObject<OrderRecorder>());
  for (const GUID& iid : {IQAVTableList::IID, IQAVAliasList::IID, IQAVServer2::IID})
    server->AddService(iid, static_cast<IQAVTableList*>(recorder.get()));
  GlobalServer() = server.get();
  {
    ObjectPtr<OrderDm> dm = MakeObject<OrderDm>(nullptr);
    auto* first = dynamic_cast<TQAVAlias*>(dm->FindComponent("first_conn"));
    auto* second = dynamic_cast<TQAVAlias*>(dm->FindComponent("second_conn"));
    ASSERT_TRUE(first && second);
    // Per alias: bound to a server (S or -), loading from the host (L or -).
    recorder->aliasState = [&] {
      auto one = [](const TQAVAlias& a) { return String(a.Server() ? "S" : "-") + (a.LoadFromFile() ? "L" : "-"); };
      return one(*first) + " " + one(*second);
    };
    dm->RegisterTables(server.get());
    const std::vector<String> expected = {"RegisterAlias Первая: -- --", "IQAVServer2: -- --",
                                          "IDBManager2: S- --",          "RegisterAlias Вторая: SL --",
                                          "IQAVServer2: SL --",          "IDBManager2: SL S-",
                                          "RegisterTable books: SL SL"};
    EXPECT_EQ(recorder->steps, expected);
    EXPECT_EQ(first->Server().get(), static_cast<IQAVServer2*>(recorder.get()));
    recorder->aliasState = nullptr;
  }
  server->Shutdown();
  ClearHostCache();
}

TEST(DataModule, CloseTablesClosesTheTablesAndDisconnectsTheAliases) {
  HostForTables host;
  host.Configure(kStore, "store.db3", false);
  ObjectPtr<StoreDm> dm = MakeObject<StoreDm>(nullptr);
  host.Exec(kStore, "INSERT INTO goods VALUES (1, 'болт'), (2, 'гайка')");
  dm->hidden->FieldDefs().Add("X", ftInteger);
  dm->hidden->CreateDataSet();
  dm->goods->Open();
  EXPECT_TRUE(dm->store_conn->Connected());
  // The alias tagged 1001 reaches the same database on its own.
  auto* hiddenConn = dynamic_cast<TQAVAlias*>(dm->FindComponent("hidden_conn"));
  ASSERT_TRUE(hiddenConn);
  hiddenConn->SetServer(dm->store_conn->Server().get());
  hiddenConn->SetServerGUID(dm->store_conn->ServerGUID());
  hiddenConn->SetConnected(true);

  host.Server().Fire(u"CLOSETABLES", nullptr);
  EXPECT_FALSE(dm->goods->Active());
  EXPECT_FALSE(dm->store_conn->Connected());
  EXPECT_TRUE(dm->hidden->Active());
  EXPECT_TRUE(hiddenConn->Connected());
  EXPECT_TRUE(host.Server().Reports().empty());

  dm->goods->Open();
  EXPECT_TRUE(dm->store_conn->Connected());
  EXPECT_EQ(dm->goods->RecordCount(), 2);
  EXPECT_EQ(host.Server().Fire(u"STOPSERVER", nullptr), S_OK);
  EXPECT_TRUE(dm->goods->Active());
}

TEST(DataModule, CreateTablesBindsRefusedTablesTheHostNowKnowsAndNamesTheOthers) {
  HostForTables host;
  host.Configure(kStore, "store.db3", false);
  ObjectPtr<StoreDm> dm = MakeObject<StoreDm>(nullptr);

  // Another part of the host serves "late" meanwhile.
  ObjectPtr<TcdsTable> description = MakeObject<TcdsTable>(nullptr);
  TField* id = DefaultFieldClass(ftInteger)(description.get());
  id->SetFieldName("ID");
  id->SetDataSet(description.get());
  description->SetTableName("late");
  description->Indexes()->Add("ID");
  ASSERT_TRUE(host.Manager().CreateTable(kStore, description.get()));

  host.Server().Fire(u"CREATETABLES", nullptr);
  EXPECT_EQ(dm->late->ProviderName(), "prv_late");
  EXPECT_EQ(dm->ghost->ProviderName(), "");
  ASSERT_EQ(host.Dialogs().Messages().size(), 1u);
  EXPECT_EQ(host.Dialogs().Messages()[0].text, u"Не могу зарегистрировать таблицу ghost в списке таблиц!");
  EXPECT_EQ(host.Dialogs().Messages()[0].kind, 1);

  // Problem tables stay problem tables: every run tries them again.
  host.Server().Fire(u"CREATETABLES", nullptr);
  EXPECT_EQ(host.Dialogs().Messages().size(), 2u);
  EXPECT_EQ(dm->ProblemTables().size(), 2u);
}

TEST(DataModule, ARefusedTableThatLeavesTheDataModuleLeavesTheProblemTables) {
  HostForTables host;
  host.Configure(kStore, "store.db3", false);
  ObjectPtr<StoreDm> dm = MakeObject<StoreDm>(nullptr);
  ASSERT_EQ(dm->ProblemTables(), (std::vector<TcdsTable*>{dm->ghost, dm->late}));

  dm->ghost->Free();
  EXPECT_EQ(dm->ProblemTables(), std::vector<TcdsTable*>{dm->late});
  // CREATETABLES asks only about the table that is still there.
  host.Server().Fire(u"CREATETABLES", nullptr);
  ASSERT_EQ(host.Dialogs().Messages().size(), 1u);
  EXPECT_EQ(host.Dialogs().Messages()[0].text, u"Не могу зарегистрировать таблицу late в списке таблиц!");

  // A table handed to another owner is no longer the data module's either.
  ObjectPtr<TComponent> other = MakeObject<TComponent>(nullptr);
  other->InsertComponent(dm->late);
  EXPECT_TRUE(dm->ProblemTables().empty());
  host.Server().Fire(u"CREATETABLES", nullptr);
  EXPECT_EQ(host.Dialogs().Messages().size(), 1u);
}

TEST(DataModule, WithoutTablesOrATableListTheActionsAreStillRegistered) {
  HostForTables host;
  {
    ObjectPtr<Tqavdm> empty = MakeObject<Tqavdm>(nullptr);
    EXPECT_EQ(empty->Name(), "qavdm");
    EXPECT_TRUE(host.Server().Registrations().empty());
    empty->RegisterTables(host.Host());
    EXPECT_EQ(ActionNames(host.Server()), kActions);
  }
  // The data module is gone: its actions reach nothing.
  EXPECT_EQ(host.Server().Fire(u"CLOSETABLES", nullptr), S_OK);
  EXPECT_EQ(host.Server().Fire(u"CREATETABLES", nullptr), S_OK);

  HostForTables refusing;
  refusing.Server().Refuse(IQAVTableList::IID);
  refusing.Configure(kStore, "store.db3", false);
  ObjectPtr<StoreDm> dm = MakeObject<StoreDm>(nullptr);
  EXPECT_TRUE(refusing.Databases().Aliases().empty());
  EXPECT_TRUE(dm->ProblemTables().empty());
  EXPECT_FALSE(dm->store_conn->Server());
  EXPECT_EQ(dm->parts->PacketRecords(), -1);
  EXPECT_EQ(ActionNames(refusing.Server()), kActions);
}

TEST(DataModule, WithoutAnAliasListTheAliasesStayUnbound) {
  HostForTables host;
  host.Server().Refuse(IQAVAliasList::IID);
  host.Configure(kStore, "store.db3", false);
  ObjectPtr<StoreDm> dm = MakeObject<StoreDm>(nullptr);
  EXPECT_FALSE(dm->store_conn->Server());
  EXPECT_EQ(dm->goods->ProviderName(), "prv_goods");
}

TEST(HostDialogs, AMessageReachesTheHostsDialogs) {
  HostForTables host;
  EXPECT_EQ(HostMessage("Проверка", 3), 1);
  ASSERT_EQ(host.Dialogs().Messages().size(), 1u);
  const ShownMessage& shown = host.Dialogs().Messages()[0];
  EXPECT_EQ(shown.text, u"Проверка");
  EXPECT_EQ(shown.kind, 1);
  EXPECT_EQ(shown.flags, 3);
  EXPECT_EQ(shown.helpContext, 0);
  EXPECT_EQ(HostDialog("Справка", nullptr, 2, 0, 77), 1);
  EXPECT_EQ(host.Dialogs().Messages()[1].helpContext, 77);
  RestoreFocus(nullptr);

  host.Server().Refuse(IQAVDialogs::IID);
  EXPECT_EQ(HostMessage("никто не увидит", 0), 0);
  EXPECT_EQ(host.Dialogs().Messages().size(), 2u);
}
