// Binding tables to tables the host serves: from the host's table info,
// with the data module's alias or a private one, from another table, and
// what a clone knows of its source.
#include <gtest/gtest.h>

#include "host_fixture.h"
#include "table_fixture.h"
#include "tests/support/text_arg.h"

using test_text::Arg;

using namespace table_test;

namespace {

const WideString kStore = u"Склад";

// A table of the database "Склад" as a data module declares it.
ObjectPtr<TcdsTable> GoodsDeclaration(TComponent* owner = nullptr) {
  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(owner);
  const std::tuple<const char*, TFieldType, int> fields[] = {
      {"ID", ftInteger, 0}, {"CODE", ftString, 6}, {"NAME", ftString, 40}};
  for (const auto& [name, type, size] : fields) {
    TField* field = DefaultFieldClass(type)(table.get());
    field->SetFieldName(name);
    field->SetSize(size);
    field->SetDataSet(table.get());
  }
  table->SetTableName("goods");
  table->SetDatabasename(WideToUtf8(kStore));
  table->Indexes()->Add("ID");
  table->Indexes()->Add("CODE");
  return table;
}

// A host serving "goods" with three rows, and the data module's alias bound to it.
struct Store {
  HostForTables host;
  ObjectPtr<TcdsTable> declared = GoodsDeclaration();
  ObjectPtr<TQAVAlias> alias = MakeObject<TQAVAlias>(nullptr);

  Store() {
    host.Configure(kStore, "store.db3", false);
    alias->SetDatabasename(WideToUtf8(kStore));
    EXPECT_EQ(host.Ask<IQAVAliasList>()->RegisterAlias(alias.get()), 0);
    alias->SetServer(host.Ask<IQAVServer2>().get());
    EXPECT_EQ(host.Ask<IQAVTableList>()->RegisterTable(Arg(kStore), declared.get()), 0);
    EXPECT_EQ(host.Exec(kStore, "INSERT INTO goods VALUES (1, 'C1', 'Гвозди'), (2, 'C2', 'Шурупы'), "
                                "(3, 'C3', 'Болты')"),
              3);
  }
  ComPtr<IQAVTableinfo> Info() { return host.Manager().GetTableInfo(u"goods"); }
};

// The host's table info with its server GUID in small letters.
class LowerCaseInfo : public Implements<TInterfacedObject, IQAVTableinfo> {
 public:
  explicit LowerCaseInfo(ComPtr<IQAVTableinfo> info) : info_(std::move(info)) {}
  BSTR Get_Databasename() override { return info_->Get_Databasename(); }
  BSTR Get_ServerGUID() override { return BStr::Alloc(WideLowerCase(test_text::Text(info_->Get_ServerGUID()))); }
  BSTR Get_ProviderName() override { return BStr::Alloc(u"prv_other"); }
  BSTR Get_FullName() override { return info_->Get_FullName(); }
  VARIANT_BOOL Get_ReadOnly() override { return info_->Get_ReadOnly(); }
  BSTR Get_TableName() override { return BStr::Alloc(u"other"); }

 private:
  ComPtr<IQAVTableinfo> info_;
};

}  // namespace

TEST(TableBinding, FromTableInfoThroughAPrivateAliasOfTheHostServer) {
  Store store;
  EXPECT_EQ(store.declared->ProviderName(), "prv_goods");
  ComPtr<IQAVTableinfo> info = store.Info();
  ASSERT_TRUE(info);

  ObjectPtr<TcdsTable> table = TcdsTable::CreateWithInfo(info.get(), nullptr, store.host.Ask<IQAVServer2>().get(),
                                                          nullptr);
  auto* alias = dynamic_cast<TQAVAlias*>(table->RemoteServer());
  ASSERT_NE(alias, nullptr);
  EXPECT_NE(alias, store.alias.get());
  EXPECT_TRUE(alias->Connected());
  EXPECT_EQ(table->ProviderName(), "prv_goods");
  EXPECT_EQ(table->TableName(), "goods");
  EXPECT_EQ(table->CloneTableInfo(), info.get());
  EXPECT_TRUE(table->DbManager());
  EXPECT_TRUE(table->Server());
  EXPECT_EQ(table->Fullname(), "");
  table->Open();
  EXPECT_EQ(Column(*table, "NAME"), (Strings{"Гвозди", "Шурупы", "Болты"}));

  // Binding again frees the private alias first; FreeOwnedServer frees the
  // new one and leaves the table without a remote server.
  table->Close();
  table->InitFromTableInfo(info.get(), nullptr, store.host.Ask<IQAVServer2>().get());
  EXPECT_NE(table->RemoteServer(), nullptr);
  table->FreeOwnedServer();
  EXPECT_EQ(table->RemoteServer(), nullptr);
  EXPECT_FALSE(table->DbManager());
  table->FreeOwnedServer();

  // A private alias replaced by another connection is still the table's to
  // free, and the other connection is not.
  table->InitFromTableInfo(info.get(), nullptr, store.host.Ask<IQAVServer2>().get());
  table->SetRemoteServer(store.alias.get());
  table->FreeOwnedServer();
  EXPECT_EQ(table->RemoteServer(), store.alias.get());
  table->Open();
  EXPECT_EQ(table->RecordCount(), 3);
}

TEST(TableBinding, APrivateAliasNamesTheTablesDatabaseAndABindingThroughItKeepsIt) {
  Store store;
  ComPtr<IQAVTableinfo> info = store.Info();
  ASSERT_EQ(BStr::Take(info->Get_Databasename()), kStore);
  ObjectPtr<TcdsTable> table = TcdsTable::CreateWithInfo(info.get(), nullptr, store.host.Ask<IQAVServer2>().get(),
                                                          nullptr);
  auto* alias = dynamic_cast<TQAVAlias*>(table->RemoteServer());
  ASSERT_NE(alias, nullptr);
  EXPECT_EQ(alias->Databasename(), WideToUtf8(kStore));
  EXPECT_EQ(table->Databasename(), "");  // the table's own name is not the table info's
  {
    ObjectPtr<TcdsTable> rows = table->runSQL(u"SELECT NAME FROM goods ORDER BY ID", true, false, -1);
    ASSERT_TRUE(rows);
    EXPECT_EQ(Column(*rows, "NAME"), (Strings{"Гвозди", "Шурупы", "Болты"}));
  }

  // Bound again through its own private alias, the table keeps that alias.
  table->InitFromTableInfo(info.get(), alias, nullptr);
  EXPECT_EQ(table->RemoteServer(), alias);
  EXPECT_TRUE(alias->Connected());
  EXPECT_EQ(alias->Databasename(), WideToUtf8(kStore));
  table->Open();
  EXPECT_EQ(table->RecordCount(), 3);
  table->Close();
  // It is still the table's to free.
  table->FreeOwnedServer();
  EXPECT_EQ(table->RemoteServer(), nullptr);
}

TEST(TableBinding, FromTableInfoThroughTheDataModulesAliasAndADescription) {
  Store store;
  ComPtr<IQAVTableinfo> info = store.Info();
  ObjectPtr<TcdsTable> table =
      TcdsTable::CreateWithInfo(info.get(), store.alias.get(), nullptr, store.declared.get());
  EXPECT_EQ(table->RemoteServer(), store.alias.get());
  // The description gave the fields and the index strings.
  ASSERT_EQ(table->FieldCount(), 3);
  EXPECT_EQ(table->Fields()[2]->FieldName(), "NAME");
  ASSERT_EQ(table->Indexes()->Count(), 2);
  EXPECT_EQ(table->Indexes()->Strings(1), "CODE");
  EXPECT_EQ(table->pk_fields().Strings(0), "ID");
  table->SetIndexFieldNames("CODE");
  EXPECT_EQ(table->IndexValEx("NAME", "CODE", {"C2"}, ""), "Шурупы");

  // A table made from it reads the same provider; open when it is open.
  ObjectPtr<TcdsTable> copy = TcdsTable::CreateWithTable(table.get());
  EXPECT_TRUE(copy->Active());
  EXPECT_EQ(copy->ProviderName(), "prv_goods");
  EXPECT_EQ(copy->TableName(), "goods");
  EXPECT_EQ(copy->RecordCount(), 3);
  table->Close();
  EXPECT_FALSE(TcdsTable::CreateWithTable(table.get())->Active());

  // Closing the data module's tables disconnects the alias; the next open
  // connects it again.
  copy->Close();
  store.alias->SetConnected(false);
  table->Open();
  EXPECT_TRUE(store.alias->Connected());
  EXPECT_EQ(table->RecordCount(), 3);
}

TEST(TableBinding, RefusesAnotherServersTableAndABindingWithoutConnectionOrServer) {
  Store store;
  ComPtr<IQAVTableinfo> info = store.Info();
  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
  table->InitFromTableInfo(info.get(), nullptr, store.host.Ask<IQAVServer2>().get());

  // The same GUID in small letters is another text.
  ComPtr<IQAVTableinfo> lower(NewObject<LowerCaseInfo>(info));
  ASSERT_NE(test_text::Text(lower->Get_ServerGUID()), test_text::Text(info->Get_ServerGUID()));
  EXPECT_EQ(BStr::Take(store.alias->Get_ServerGUID()), test_text::Text(info->Get_ServerGUID()));
  try {
    table->InitFromTableInfo(lower.get(), store.alias.get(), nullptr);
    ADD_FAILURE() << "bound to another server's table";
  } catch (const EWrongServerGUID& e) {
    EXPECT_EQ(e.Message(), "Неправильно задан идентификатор сервера");
  }
  // The private alias is gone; the rest stays as it was.
  EXPECT_EQ(table->RemoteServer(), nullptr);
  EXPECT_EQ(table->ProviderName(), "prv_goods");
  EXPECT_EQ(table->CloneTableInfo(), info.get());

  try {
    table->InitFromTableInfo(info.get(), nullptr, nullptr);
    ADD_FAILURE() << "bound without a database";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Не задана база данных!");
  }
}

TEST(TableBinding, AClonesSourceMayGoFirst) {
  Store store;
  ObjectPtr<TcdsTable> source = TcdsTable::CreateWithInfo(store.Info().get(), store.alias.get(), nullptr, nullptr);
  source->Open();
  int refreshes = 0;
  source->BeforeRefresh = [&](TDataSet*) { ++refreshes; };
  {
    ObjectPtr<TcdsTable> clone = TcdsTable::CreateWithTable(source.get());
    clone->SetCloneSource(source.get());
    EXPECT_EQ(clone->CloneSource(), source.get());
  }
  // A clone that applied nothing leaves its source alone.
  EXPECT_EQ(refreshes, 0);

  ObjectPtr<TcdsTable> clone = TcdsTable::CreateWithTable(source.get());
  clone->SetCloneSource(source.get());
  source.reset();
  EXPECT_EQ(clone->CloneSource(), nullptr);
  EXPECT_EQ(clone->RecordCount(), 3);
}
