// The module's side of the host's database interfaces, for tests that play
// the module: aliases and statement parameters (table descriptions are in
// tests/support/table_description.h), a
// connection that reaches a database's application server as an alias
// does, plus a scratch folder and direct SQLite access to look at what the
// host did.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/db/host_databases.h"
#include "host/host_server.h"
#include "host/host_session.h"
#include "interfaces/qav_dbmanager.h"
#include "interfaces/qav_dbmanagerintf.h"
#include "platform/com/error_info.h"
#include "platform/com/ole_variant.h"
#include "platform/com/stream.h"
#include "platform/db/client_dataset.h"
#include "platform/db/remote_server.h"
#include "platform/rtl/object.h"
#include "platform/rtl/text.h"
#include "tests/support/pg_server.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_description.h"
#include "tests/support/text_arg.h"

namespace hostdb_test {

namespace fs = std::filesystem;

class TestAlias : public Implements<TInterfacedObject, IQAVAlias> {
 public:
  explicit TestAlias(WideString name, WideString driver = {}) : name_(std::move(name)), driver_(std::move(driver)) {}
  BSTR Get_Name() override { return BStr::Alloc(name_); }
  HRESULT Set_Name(BSTR Value) override {
    name_ = BStr::Wide(Value);
    return S_OK;
  }
  BSTR Get_Desc() override { return nullptr; }
  HRESULT Set_Desc(BSTR) override { return S_OK; }
  BSTR Get_ServerGUID() override { return BStr::Alloc(guid_); }
  HRESULT Set_ServerGUID(BSTR Value) override {
    guid_ = BStr::Wide(Value);
    return S_OK;
  }
  BSTR get_DriverType() override { return BStr::Alloc(driver_); }

 private:
  WideString name_, driver_, guid_;
};

class TestParam : public Implements<TInterfacedObject, IQAVParam> {
 public:
  TestParam(WideString name, TFieldType type, OleVariant value)
      : name_(std::move(name)), type_(type), value_(std::move(value)) {}
  std::int32_t get_DataType() override { return type_; }
  void set_DataType(std::int32_t Value) override { type_ = Value; }
  std::int32_t get_Precision() override { return 0; }
  void set_Precision(std::int32_t) override {}
  std::int32_t get_NumericScale() override { return 0; }
  void set_NumericScale(std::int32_t) override {}
  BSTR get_Name() override { return BStr::Alloc(name_); }
  void set_Name(BSTR Value) override { name_ = BStr::Wide(Value); }
  std::int32_t get_ParamType() override { return ptInput; }
  void set_ParamType(std::int32_t) override {}
  std::int32_t get_Size() override { return 0; }
  void set_Size(std::int32_t) override {}
  VARIANT get_Value() override { return ToVARIANT(value_); }
  void set_Value(VARIANT Value) override { value_ = FromVARIANT(Value); }

 private:
  WideString name_;
  std::int32_t type_;
  OleVariant value_;
};

// A parameter that hands its value over as a stream of bytes, as blob
// parameters do; its variant value is of no use.
class TestBlobParam : public Implements<TestParam, IQAVBlobParam> {
 public:
  TestBlobParam(WideString name, TFieldType type, std::vector<std::uint8_t> bytes)
      : Implements(std::move(name), type, OleVariant(u"not the value")), bytes_(std::move(bytes)) {}
  void SaveToStream(IStream** Stream) override {
    ComPtr<IStream> stream = CreateMemoryStream(bytes_);
    stream->Seek(0, STREAM_SEEK_END, nullptr);
    *Stream = stream.Detach();
  }
  void LoadFromStream(IStream* Stream) override { bytes_ = ReadStreamBytes(Stream); }

 private:
  std::vector<std::uint8_t> bytes_;
};

class TestParams : public Implements<TInterfacedObject, IQAVParams> {
 public:
  TestParams* Add(WideString name, TFieldType type, OleVariant value) {
    params_.emplace_back(NewObject<TestParam>(std::move(name), type, std::move(value)));
    return this;
  }
  TestParams* AddBlob(WideString name, TFieldType type, std::vector<std::uint8_t> bytes) {
    params_.emplace_back(NewObject<TestBlobParam>(std::move(name), type, std::move(bytes)));
    return this;
  }
  std::int32_t get_param_count() override { return std::int32_t(params_.size()); }
  IQAVParam* get_param(std::int32_t Index) override {
    return SafeCallInterface<IQAVParam>(IQAVParams::IID, [&] { return params_.at(std::size_t(Index)); });
  }

 private:
  std::vector<ComPtr<IQAVParam>> params_;
};

// The connect step of an alias bound to the host: the host's server object
// of the alias's server GUID, held as a dispatch object.
class HostConnection : public TCustomRemoteServer {
 public:
  HostConnection(ComPtr<IQAVServer2> server, const WideString& serverGUID)
      : TCustomRemoteServer(nullptr), server_(std::move(server)), serverGUID_(serverGUID) {}

  // A client data set of one of the database's providers.
  ObjectPtr<TClientDataSet> Client(const WideString& provider, int packetRecords = -1) {
    ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
    ds->SetRemoteServer(this);
    ds->SetProviderName(WideToUtf8(provider));
    ds->SetPacketRecords(packetRecords);
    return ds;
  }

 protected:
  void DoConnect() override {
    const ComPtr<IUnknown> object = Adopt(server_->CreateServerObject(StringToGUID(WideToUtf8(serverGUID_))));
    ComPtr<IDispatch> dispatch;
    if (!Supports(object, dispatch)) throw EIntfCastError("Interface not supported");
    SetAppServer(OleVariant(dispatch));
  }

 private:
  ComPtr<IQAVServer2> server_;
  WideString serverGUID_;
};

// What a statement through IDBManager2::ExecSQL changed; its failure (-1)
// raised as the module raises it, with the host's reason.
inline std::int32_t ChangedOrRaise(std::int32_t changed) {
  if (changed < 0) throw EDatabaseError(TakeErrorMessage());
  return changed;
}

inline void WriteFileBytes(const String& path, const String& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Plain SQLite, beside the host, to set up files and look into them.
class RawDatabase {
 public:
  explicit RawDatabase(const String& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, flags, nullptr), SQLITE_OK) << path;
  }
  ~RawDatabase() { sqlite3_close(db_); }
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  void Exec(const String& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    sqlite3_free(error);
  }
  // The rows of a query, each its columns as text ("NULL" for NULL), with
  // one text bound to ?1 when given.
  std::vector<std::vector<String>> Rows(const String& sql, const String* param = nullptr) {
    std::vector<std::vector<String>> rows;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_) << sql;
    if (!stmt) return rows;
    if (param) sqlite3_bind_text(stmt, 1, param->c_str(), int(param->size()), SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<String>& row = rows.emplace_back();
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        row.emplace_back(text ? text : "NULL");
      }
    }
    sqlite3_finalize(stmt);
    return rows;
  }
  String Value(const String& sql, const String* param = nullptr) {
    const auto rows = Rows(sql, param);
    return rows.empty() || rows[0].empty() ? String("(no row)") : rows[0][0];
  }

 private:
  sqlite3* db_ = nullptr;
};

// The notes text table as the notes data module describes it: its seven
// fields and its key ID; a caller adds the other indexes it needs.
inline ComPtr<TestDataset> NotesTextDescription() {
  ComPtr<TestDataset> d(NewObject<TestDataset>(u"vorn_text", u"Пояснения. Текст"));
  d->Field(u"ID", ftInteger, 0, true)
      ->Field(u"S", ftString, 2)
      ->Field(u"G", ftString, 2)
      ->Field(u"P", ftString, 2)
      ->Field(u"CODE", ftString, 6)
      ->Field(u"NAME", ftString, 255)
      ->Field(u"TEXT", ftMemo)
      ->Index(u"ID", u"ID", kIndexPrimary | kIndexUnique);
  return d;
}

// Gives the record of an ID a new NAME and posts it.
inline void Rename(TClientDataSet& ds, int id, const String& name) {
  ASSERT_TRUE(ds.Locate("ID", OleVariant(std::int32_t(id)), {}));
  ds.Edit();
  ds.FieldByName("NAME")->SetAsString(name);
  ds.Post();
}

// A host with its database side, as qavhost puts it together; the module's
// part asks the server for the interfaces, as a module does.
class HostFixture {
 public:
  HostFixture() : server_(NewObject<HostServer>()), databases_(NewObject<HostDatabases>(server_->Config())) {
    server_->SetEchoReports(false);
    ContributeDatabases(*databases_, *server_);
  }
  ~HostFixture() { server_->Shutdown(); }
  HostFixture(const HostFixture&) = delete;
  HostFixture& operator=(const HostFixture&) = delete;

  HostServer& Server() { return *server_; }
  HostDatabases& Databases() { return *databases_; }

  template <class I>
  ComPtr<I> Ask() {
    ComPtr<I> found;
    EXPECT_TRUE(Supports(static_cast<IQAVServer*>(server_.get()), found));
    return found;
  }
  // The database manager, as the module calls it.
  DBManagerRef Manager() { return Ask<IDBManager2>(); }
  // What a data module does for one database: its settings, then its alias.
  ComPtr<TestAlias> DeclareDatabase(const WideString& name, const String& file, bool readOnly) {
    ComPtr<IQAVDBConfig> config = Ask<IQAVDBConfig>();
    config->DeleteValue(test_text::Arg(name), test_text::Arg(u"SQLITE_ENCRYPT"));
    config->WriteValue(test_text::Arg(name), test_text::Arg(u"sqlite.file"), test_text::Arg(Utf8ToWide(file)));
    config->WriteValue(test_text::Arg(name), test_text::Arg(u"readonly"), test_text::Arg(readOnly ? u"Да" : u"Нет"));
    ComPtr<TestAlias> alias(NewObject<TestAlias>(name));
    EXPECT_EQ(Ask<IQAVAliasList>()->RegisterAlias(alias.get()), 0);
    return alias;
  }
  // The same for a database on a PostgreSQL server.
  ComPtr<TestAlias> DeclarePostgres(const WideString& name, const String& conninfo, bool readOnly) {
    ComPtr<IQAVDBConfig> config = Ask<IQAVDBConfig>();
    config->WriteValue(test_text::Arg(name), test_text::Arg(u"postgresql.conninfo"), test_text::Arg(Utf8ToWide(conninfo)));
    config->WriteValue(test_text::Arg(name), test_text::Arg(u"readonly"), test_text::Arg(readOnly ? u"Да" : u"Нет"));
    ComPtr<TestAlias> alias(NewObject<TestAlias>(name, u"POSTGRESQL"));
    EXPECT_EQ(Ask<IQAVAliasList>()->RegisterAlias(alias.get()), 0);
    return alias;
  }
  std::int32_t Register(const WideString& database, TestDataset* dataset) {
    ComPtr<TestDataset> keep(dataset);
    return Ask<IQAVTableList>()->RegisterTable(test_text::Arg(database), dataset);
  }

 private:
  ComPtr<HostServer> server_;
  ComPtr<HostDatabases> databases_;
};

enum class Engine { kSqlite, kPostgres };

inline std::string EngineName(const testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::kSqlite ? "SQLite" : "PostgreSQL";
}

// A database of either engine for a test (a file in a scratch folder, or a
// scratch database on the private PostgreSQL server), and plain access to it
// to set it up and look into it.
class TestStore {
 public:
  explicit TestStore(Engine engine, const String& fileName = "store.db3") : engine_(engine), file_(dir_ / fileName) {
    if (engine_ == Engine::kPostgres) {
      pg_ = std::make_unique<pg_test::ScratchDatabase>();
      raw_ = std::make_unique<pg_test::RawPg>(pg_->Conninfo());
    }
  }

  Engine Kind() const { return engine_; }
  bool OnPostgres() const { return engine_ == Engine::kPostgres; }
  const String& File() const { return file_; }
  String Conninfo() const { return pg_ ? pg_->Conninfo() : String(); }
  // How the host's messages name the database: its file, or its name on the server.
  String Where() const { return pg_ ? "dbname=" + pg_->Name() : file_; }

  // Declares the database to the host as a data module does.
  ComPtr<TestAlias> Declare(HostFixture& host, const WideString& name, bool readOnly) {
    return pg_ ? host.DeclarePostgres(name, pg_->Conninfo(), readOnly) : host.DeclareDatabase(name, file_, readOnly);
  }

  void Exec(const String& sql) {
    if (raw_) return raw_->Exec(sql);
    RawDatabase(file_).Exec(sql);
  }
  std::vector<std::vector<String>> Rows(const String& sql, const String* param = nullptr) {
    return raw_ ? raw_->Rows(sql, param) : RawDatabase(file_).Rows(sql, param);
  }
  String Value(const String& sql, const String* param = nullptr) {
    return raw_ ? raw_->Value(sql, param) : RawDatabase(file_).Value(sql, param);
  }

 private:
  Engine engine_;
  ScratchDir dir_;
  String file_;
  std::unique_ptr<pg_test::ScratchDatabase> pg_;
  std::unique_ptr<pg_test::RawPg> raw_;
};

}  // namespace hostdb_test
