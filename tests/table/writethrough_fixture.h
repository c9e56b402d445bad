// Tables that write through to the reference host's databases: a store
// database declared the way a data module declares it (a SQLite file, or,
// when QAV_TEST_ENGINE is "postgresql", a database on the tests' private
// PostgreSQL server: CTest runs these tests both ways), the notes database
// on a copy of the built one, a host server seen through a recorder of the
// SQL that tables send (and, when asked, through a driver of another type),
// and reads of the database files by SQLite itself.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "data/QAVAlias.h"
#include "data/vorn_data.h"
#include "host_fixture.h"
#include "platform/com/error_info.h"
#include "platform/com/ole_variant.h"
#include "platform/rtl/application.h"
#include "table/cdsTable.h"
#include "table_fixture.h"
#include "tests/data/notes_support.h"
#include "tests/support/pg_server.h"
#include "tests/support/forwarding_appserver.h"

namespace writethrough_test {

using namespace table_test;

// The rows a query gives on a SQLite file, each its values joined with "|"
// (NULL for a null), read by SQLite itself.
inline Strings FileRows(const String& file, const String& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  Strings rows;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      String row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        row += (i ? "|" : "") + String(text ? text : "NULL");
      }
      rows.push_back(row);
    }
  } else {
    rows.push_back(String("error: ") + sqlite3_errmsg(db));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// The application server of the host, answering as a driver of another type.
class RetypedAppServer : public AppServerForwarding<Implements<TInterfacedObject, IAppServer, IDBDriver2>> {
 public:
  RetypedAppServer(ComPtr<IAppServer> inner, WideString driverType)
      : inner_(std::move(inner)), driverType_(std::move(driverType)) {}
  BSTR DriverTypeName() override { return BStr::Alloc(driverType_); }

 protected:
  IAppServer* ForwardedServer() const override { return inner_.get(); }

 private:
  ComPtr<IAppServer> inner_;
  WideString driverType_;
};

// The host's server and database manager as an alias bound to it sees them:
// every SQL text with its parameters ("name:type=value") is recorded, so is
// the table info OpenSQL returned and each RefreshProvider; with a driver
// type, the server objects answer as a driver of that type.
class RecordingServer : public Implements<TInterfacedObject, IQAVServer2, IDBManager2> {
 public:
  RecordingServer(HostForTables& host, WideString driverType = {})
      : server_(host.Ask<IQAVServer2>()), manager_(host.Ask<IDBManager2>()), driverType_(std::move(driverType)) {}

  Strings sql;
  std::vector<Strings> params;
  Strings refreshed;
  ComPtr<IQAVTableinfo> opened;

  VARIANT_BOOL HasServerObject(const GUID& ClassID) override { return server_->HasServerObject(ClassID); }
  IUnknown* CreateServerObject(const GUID& ClassID) override {
    return SafeCallInterface<IUnknown>(IQAVServer2::IID, [&] {
      ComPtr<IUnknown> made = Adopt(server_->CreateServerObject(ClassID));
      if (!made || driverType_.empty()) return made;
      return ComPtr<IUnknown>(
          static_cast<IAppServer*>(NewObject<RetypedAppServer>(made.Query<IAppServer>(), driverType_)));
    });
  }

  std::int32_t Get_DatabaseCount() override { return manager_->Get_DatabaseCount(); }
  BSTR Get_DatabaseName(std::int32_t Index) override { return manager_->Get_DatabaseName(Index); }
  std::int32_t Get_TableCount(BSTR DatabaseName) override { return manager_->Get_TableCount(DatabaseName); }
  IQAVTableinfo* Get_Table(BSTR DatabaseName, std::int32_t Index) override {
    return manager_->Get_Table(DatabaseName, Index);
  }
  IDBDriver2* GetDriver(BSTR DatabaseName) override { return manager_->GetDriver(DatabaseName); }
  IQAVTableinfo* OpenSQL(BSTR DatabaseName, BSTR SQL, std::int32_t SkipRecords, std::int32_t MaxRecords,
                         VARIANT_BOOL ModifySQL, IQAVDataset** Dataset) override {
    return SafeCallInterface<IQAVTableinfo>(IDBManager2::IID, [&] {
      sql.push_back(WideToUtf8(BStr::Wide(SQL)));
      params.emplace_back();
      opened = Adopt(manager_->OpenSQL(DatabaseName, SQL, SkipRecords, MaxRecords, ModifySQL, Dataset));
      return opened;
    });
  }
  std::int32_t ExecSQL(BSTR DatabaseName, BSTR SQL, IQAVParams* Params, VARIANT_BOOL ModifySQL) override {
    return SafeCallOr(IDBManager2::IID, {}, -1, [&] {
      sql.push_back(WideToUtf8(BStr::Wide(SQL)));
      Strings given;
      for (std::int32_t i = 0; Params && i < Params->get_param_count(); ++i) {
        ComPtr<IQAVParam> p = Adopt(Params->get_param(i));
        given.push_back(WideToUtf8(BStr::Take(p->get_Name())) + ":" + std::to_string(p->get_DataType()) + "=" +
                        VarToStr(OwnedVariant::Take(p->get_Value())));
      }
      params.push_back(given);
      return manager_->ExecSQL(DatabaseName, SQL, Params, ModifySQL);
    });
  }
  IQAVTableinfo* GetTableInfo(BSTR TableName) override { return manager_->GetTableInfo(TableName); }
  IQAVTableinfo* CreateTable(BSTR DatabaseName, IQAVDataset* Dataset) override {
    return manager_->CreateTable(DatabaseName, Dataset);
  }
  IQAVTableinfo* CreateExchangeTable(BSTR DatabaseName, IQAVDataset* Dataset, VARIANT_BOOL Update) override {
    return manager_->CreateExchangeTable(DatabaseName, Dataset, Update);
  }
  HRESULT DropTable(BSTR DatabaseName, BSTR TableName) override { return manager_->DropTable(DatabaseName, TableName); }
  HRESULT StartTransaction(BSTR DatabaseName) override { return manager_->StartTransaction(DatabaseName); }
  HRESULT Commit(BSTR DatabaseName) override { return manager_->Commit(DatabaseName); }
  HRESULT Rollback(BSTR DatabaseName) override { return manager_->Rollback(DatabaseName); }
  VARIANT_BOOL InTransaction(BSTR DatabaseName) override { return manager_->InTransaction(DatabaseName); }
  HRESULT CloseDatabase(BSTR DatabaseName) override { return manager_->CloseDatabase(DatabaseName); }
  HRESULT OpenTableView(BSTR TableName, BSTR KeyFields, const VARIANT* KeyValues, IQAVTableinfo** TableInfo) override {
    return manager_->OpenTableView(TableName, KeyFields, KeyValues, TableInfo);
  }
  HRESULT RefreshProvider(BSTR DatabaseName, BSTR ProviderName) override {
    return SafeCall(IDBManager2::IID, {}, E_FAIL, [&] {
      refreshed.push_back(WideToUtf8(BStr::Wide(DatabaseName)) + " " + WideToUtf8(BStr::Wide(ProviderName)));
      return manager_->RefreshProvider(DatabaseName, ProviderName);
    });
  }

 private:
  ComPtr<IQAVServer2> server_;
  ComPtr<IDBManager2> manager_;
  WideString driverType_;
};

// The messages that reach the application's exception handler while it lives.
class ShownErrors {
 public:
  ShownErrors() {
    Application().OnException = [this](TObject*, Exception& E) {
      messages.push_back(E.Message());
      applyErrors += dynamic_cast<EApplyError*>(&E) != nullptr;
    };
  }
  ~ShownErrors() { Application().OnException = nullptr; }
  ShownErrors(const ShownErrors&) = delete;
  ShownErrors& operator=(const ShownErrors&) = delete;
  Strings messages;
  // How many of them were EApplyError.
  int applyErrors = 0;
};

inline const WideString kStore = u"Склад";

// Whether the store database of these tests is on PostgreSQL.
inline bool StoreOnPostgres() {
  const char* engine = std::getenv("QAV_TEST_ENGINE");
  return engine && String(engine) == "postgresql";
}

// The store database "Склад" in the test's folder, with the table "goods"
// (ID integer key, CODE text of 6, NAME text of 40, CODE unique in the file)
// declared as a data module declares it, and an alias to it bound through a
// recorder. Tables made by Table() read "goods" through the alias, ordered
// by ID.
struct Store {
  std::unique_ptr<pg_test::ScratchDatabase> pg =
      StoreOnPostgres() ? std::make_unique<pg_test::ScratchDatabase>() : nullptr;
  HostForTables host;
  ComPtr<RecordingServer> recorder;
  ObjectPtr<TcdsTable> declared = MakeObject<TcdsTable>(nullptr);
  ObjectPtr<TQAVAlias> alias = MakeObject<TQAVAlias>(nullptr);

  explicit Store(WideString driverType = {})
      : recorder(NewObject<RecordingServer>(host, std::move(driverType))) {
    if (pg) {
      ComPtr<IQAVDBConfig> config = host.Ask<IQAVDBConfig>();
      config->WriteValue(test_text::Arg(kStore), test_text::Arg(u"postgresql.conninfo"), test_text::Arg(Utf8ToWide(pg->Conninfo())));
      config->WriteValue(test_text::Arg(kStore), test_text::Arg(u"readonly"), test_text::Arg(u"Нет"));
    } else {
      host.Configure(kStore, "store.db3", false);
    }
    Declare(*declared, "goods", {{"ID", ftInteger, 0}, {"CODE", ftString, 6}, {"NAME", ftString, 40}});
    alias->SetDatabasename(WideToUtf8(kStore));
    EXPECT_EQ(host.Ask<IQAVAliasList>()->RegisterAlias(alias.get()), 0);
    alias->SetServer(recorder.get());
    EXPECT_EQ(host.Ask<IQAVTableList>()->RegisterTable(test_text::Arg(kStore), declared.get()), 0);
    EXPECT_GE(host.Exec(kStore, "CREATE UNIQUE INDEX goods_code ON goods (CODE)"), 0);
  }

  using FieldList = std::vector<std::tuple<const char*, TFieldType, int>>;
  static void Declare(TcdsTable& table, const char* name, const FieldList& fields) {
    for (const auto& [field, type, size] : fields) {
      TField* made = DefaultFieldClass(type)(&table);
      made->SetFieldName(field);
      made->SetSize(size);
      made->SetDataSet(&table);
    }
    table.SetTableName(name);
    table.SetDatabasename(WideToUtf8(kStore));
    table.Indexes()->Add("ID");
  }

  String File() const { return host.Path("store.db3"); }
  // The driver type that the store's tables see when no other is asked for.
  String DriverType() const { return pg ? "POSTGRESQL" : "SQLITE"; }
  // The rows of a query in the store, each its values joined with "|" (NULL
  // for a null), read beside the host.
  Strings Rows(const String& sql) const {
    if (!pg) return FileRows(File(), sql);
    Strings rows;
    for (const auto& row : pg_test::RawPg(pg->Conninfo()).Rows(sql)) {
      String joined;
      for (std::size_t i = 0; i < row.size(); ++i) joined += (i ? "|" : "") + row[i];
      rows.push_back(joined);
    }
    return rows;
  }
  std::int64_t Count(const String& table) const { return std::stoll(Rows("SELECT count(*) FROM " + table).at(0)); }
  Strings Goods() const { return Rows("SELECT ID, CODE, NAME FROM goods ORDER BY ID"); }

  // A closed table of `provider` through the alias, ordered by ID.
  ObjectPtr<TcdsTable> Table(const String& provider = "prv_goods", const String& tableName = "goods") const {
    ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
    table->SetRemoteServer(alias.get());
    table->SetProviderName(provider);
    table->SetTableName(tableName);
    table->SetDatabasename(WideToUtf8(kStore));
    table->Indexes()->Add("ID");
    table->SetIndexFieldNames("ID");
    return table;
  }

  // Appends and posts one record.
  static void Add(TcdsTable& table, int id, const String& code, const String& name) {
    table.Append();
    table.FieldByName("ID")->SetAsInteger(id);
    table.FieldByName("CODE")->SetAsString(code);
    table.FieldByName("NAME")->SetAsString(name);
    table.Post();
  }
};

// The notes settings with "readonly" as the test chooses.
class NotesDBConfig : public RecordingDBConfig {
 public:
  NotesDBConfig(ComPtr<IQAVDBConfig> host, String file, bool readOnly)
      : RecordingDBConfig(std::move(host), std::move(file)), readOnly_(readOnly) {}
  HRESULT WriteValue(BSTR Section, BSTR Key, BSTR Value) override {
    const WideString key = BStr::Wide(Key);
    return Write(BStr::Wide(Section), key, key == u"readonly" ? (readOnly_ ? u"Да" : u"Нет") : BStr::Wide(Value));
  }

 private:
  bool readOnly_;
};

// The notes data module on a copy of the built notes database, its alias
// bound through a recorder.
struct Notes {
  HostForTables host;
  ComPtr<NotesDBConfig> config;
  ComPtr<RecordingServer> recorder;
  ObjectPtr<Tdm_vorn> dm;

  explicit Notes(bool readOnly) {
    std::filesystem::copy_file(String(QAV_MODULE_DIR) + "/vorn.db3", File());
    config = ComPtr<NotesDBConfig>(NewObject<NotesDBConfig>(host.Ask<IQAVDBConfig>(), File(), readOnly));
    host.Server().AddService(IQAVDBConfig::IID, static_cast<IQAVDBConfig*>(config.get()));
    dm = MakeObject<Tdm_vorn>(nullptr);
    EXPECT_TRUE(dm->ProblemTables().empty());
    recorder = ComPtr<RecordingServer>(NewObject<RecordingServer>(host));
    dm->vorn_conn->SetServer(recorder.get());
  }
  String File() const { return host.Path("vorn.db3"); }
  TcdsTable& Text() const { return *dm->tvorn_text; }
  TcdsTable& Images() const { return *dm->tvorn_images; }
};

}  // namespace writethrough_test
