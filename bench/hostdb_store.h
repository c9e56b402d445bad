// The store that the host's database benchmarks serve: a SQLite file in the
// temporary folder with a table of goods (ID integer key, CODE string of 10,
// NAME string of 60, PRICE float, QTY integer), declared to a host the way a
// data module declares it, and the rows that fill it.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host_databases.h"
#include "host/host_server.h"
#include "platform/db/appserver_intf.h"
#include "platform/rtl/text.h"

namespace hostdb_bench {

struct Good {
  std::int64_t id;
  std::string code;
  std::string name;
  double price;
  std::int64_t qty;
};

// Goods first..first+count-1: codes of 10 characters, names of 30 to 60.
inline std::vector<Good> MakeGoods(std::int64_t first, int count) {
  std::mt19937 rng{static_cast<std::uint32_t>(first)};
  const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz ";
  std::vector<Good> goods;
  goods.reserve(std::size_t(count));
  for (std::int64_t id = first; id < first + count; ++id) {
    char code[16];
    std::snprintf(code, sizeof code, "C%09lld", static_cast<long long>(id));
    std::string name(30 + rng() % 31, ' ');
    for (char& c : name) c = letters[rng() % (sizeof letters - 1)];
    goods.push_back({id, code, std::move(name), double(rng() % 100000) / 100, std::int64_t(rng() % 1000)});
  }
  return goods;
}

// Plain SQLite, for the references and for setting up.
class TRawStore {
 public:
  explicit TRawStore(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path);
  }
  ~TRawStore() { sqlite3_close(db_); }
  TRawStore(const TRawStore&) = delete;
  TRawStore& operator=(const TRawStore&) = delete;
  sqlite3* Handle() const { return db_; }

  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string why = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(why + ": " + sql);
    }
  }
  void CreateGoodsTable(const std::string& table) {
    Exec("CREATE TABLE " + table +
         " (ID INTEGER PRIMARY KEY NOT NULL, CODE VARCHAR(10), NAME VARCHAR(60), PRICE DOUBLE, QTY INTEGER)");
  }
  // Inserts the goods into `table` in one transaction with a prepared
  // statement: the reference way of writing rows.
  void InsertGoods(const std::string& table, const std::vector<Good>& goods) {
    Exec("BEGIN");
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, ("INSERT INTO " + table + " VALUES (?1, ?2, ?3, ?4, ?5)").c_str(), -1, &stmt, nullptr);
    for (const Good& g : goods) {
      sqlite3_bind_int64(stmt, 1, g.id);
      sqlite3_bind_text(stmt, 2, g.code.data(), int(g.code.size()), SQLITE_STATIC);
      sqlite3_bind_text(stmt, 3, g.name.data(), int(g.name.size()), SQLITE_STATIC);
      sqlite3_bind_double(stmt, 4, g.price);
      sqlite3_bind_int64(stmt, 5, g.qty);
      if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    Exec("COMMIT");
  }

 private:
  sqlite3* db_ = nullptr;
};

class TGoodsField : public Implements<TInterfacedObject, IQAVField> {
 public:
  TGoodsField(WideString name, TFieldType type, std::int32_t size, bool required)
      : name_(std::move(name)), type_(type), size_(size), required_(required) {}
  WideString Get_FieldName() override { return name_; }
  std::int32_t Get_DataType() override { return type_; }
  std::int32_t Get_Size() override { return size_; }
  std::int32_t Get_Required() override { return required_ ? 1 : 0; }
  std::int32_t Get_FieldKind() override { return fkData; }
  WideString Get_DisplayLabel() override { return name_; }

 private:
  WideString name_;
  TFieldType type_;
  std::int32_t size_;
  bool required_;
};

class TGoodsKey : public Implements<TInterfacedObject, IQAVIndex> {
 public:
  WideString Get_IndexName() override { return u"ID"; }
  WideString Get_IndexFields() override { return u"ID"; }
  std::int32_t Get_Options() override { return 3; }  // primary, unique
};

// The description of a goods table, as a module hands it to the host.
class TGoodsDescription : public Implements<TInterfacedObject, IQAVDataset> {
 public:
  explicit TGoodsDescription(WideString table) : table_(std::move(table)) {
    fields_.emplace_back(NewObject<TGoodsField>(u"ID", ftLargeint, 0, true));
    fields_.emplace_back(NewObject<TGoodsField>(u"CODE", ftString, 10, false));
    fields_.emplace_back(NewObject<TGoodsField>(u"NAME", ftString, 60, false));
    fields_.emplace_back(NewObject<TGoodsField>(u"PRICE", ftFloat, 0, false));
    fields_.emplace_back(NewObject<TGoodsField>(u"QTY", ftLargeint, 0, false));
  }
  WideString Get_FullName() override { return table_; }
  HRESULT Set_FullName(const WideString&) override { return S_OK; }
  WideString Get_tablename() override { return table_; }
  HRESULT Set_tablename(const WideString&) override { return S_OK; }
  std::int32_t Get_FieldCount() override { return std::int32_t(fields_.size()); }
  ComPtr<IQAVField> Get_Field(std::int32_t Index) override { return fields_.at(std::size_t(Index)); }
  std::int32_t Get_IndexCount() override { return 1; }
  ComPtr<IQAVIndex> Get_Index(std::int32_t) override { return ComPtr<IQAVIndex>(NewObject<TGoodsKey>()); }
  WideString Get_ProviderName() override { return provider_; }
  HRESULT Set_ProviderName(const WideString& Value) override {
    provider_ = Value;
    return S_OK;
  }
  std::int32_t AUpdateType() override { return 0; }

 private:
  WideString table_, provider_;
  std::vector<ComPtr<IQAVField>> fields_;
};

// A host serving the database "Store" of `path`, its tables registered.
class THostStore {
 public:
  THostStore(const std::string& path, const std::vector<WideString>& tables)
      : server_(NewObject<THostServer>()), databases_(NewObject<THostDatabases>(server_->Config())) {
    server_->SetEchoReports(false);
    databases_->ContributeTo(*server_);
    server_->WriteSetting(u"Store", u"sqlite.file", Utf8ToWide(path));
    server_->WriteSetting(u"Store", u"readonly", u"Нет");
    for (const WideString& table : tables) {
      ComPtr<TGoodsDescription> description(NewObject<TGoodsDescription>(table));
      if (databases_->RegisterTable(u"Store", description.get()) != 0)
        throw std::runtime_error("the host refused the table " + WideToUtf8(table));
    }
  }
  ~THostStore() { server_->Shutdown(); }

  // Runs SQL on the host's own connection to the store.
  void Execute(const std::string& sql) { databases_->ExecSQL(u"Store", Utf8ToWide(sql), nullptr, false); }

  // The host's server interface that an alias binds to, and the store's
  // server GUID that the alias list hands the alias.
  ComPtr<IQAVServer2> Server2() {
    ComPtr<IQAVServer2> factory;
    Supports(static_cast<IQAVServer*>(server_.get()), factory);
    return factory;
  }
  GUID ServerGUID() { return databases_->FindDatabase(u"Store")->ServerGUID(); }

  // A new application server of the store, as an alias gets it.
  ComPtr<IAppServer> NewAppServer() {
    ComPtr<IAppServer> appServer;
    Supports(Server2()->CreateServerObject(ServerGUID()), appServer);
    return appServer;
  }

 private:
  ComPtr<THostServer> server_;
  ComPtr<THostDatabases> databases_;
};

// A file of its own in the temporary folder, removed afterwards.
class TStoreFile {
 public:
  explicit TStoreFile(const std::string& name)
      : path_((std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()) + ".db3")).string()) {
    std::filesystem::remove(path_);
  }
  ~TStoreFile() { std::filesystem::remove(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace hostdb_bench
