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

#include <benchmark/benchmark.h>

#include "host/db/host_databases.h"
#include "host/host_server.h"
#include "host/host_session.h"
#include "interfaces/qav_dbmanager.h"
#include "platform/db/appserver_intf.h"
#include "platform/db/client_dataset.h"
#include "platform/rtl/text.h"
#include "tests/support/table_description.h"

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
    char code[24];  // room for any 64-bit id, so the compiler sees no truncation
    std::snprintf(code, sizeof code, "C%09lld", static_cast<long long>(id));
    std::string name(30 + rng() % 31, ' ');
    for (char& c : name) c = letters[rng() % (sizeof letters - 1)];
    goods.push_back({id, code, std::move(name), double(rng() % 100000) / 100, std::int64_t(rng() % 1000)});
  }
  return goods;
}

// Plain SQLite, for the references and for setting up.
class RawStore {
 public:
  explicit RawStore(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path);
  }
  ~RawStore() { sqlite3_close(db_); }
  RawStore(const RawStore&) = delete;
  RawStore& operator=(const RawStore&) = delete;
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

// The description of a goods table, as a module hands it to the host.
inline ComPtr<TestDataset> GoodsDescription(const WideString& table) {
  ComPtr<TestDataset> description(NewObject<TestDataset>(table, table));
  description->Field(u"ID", ftLargeint, 0, true)
      ->Field(u"CODE", ftString, 10)
      ->Field(u"NAME", ftString, 60)
      ->Field(u"PRICE", ftFloat)
      ->Field(u"QTY", ftLargeint)
      ->Index(u"ID", u"ID", 3);  // primary, unique
  return description;
}

// A host serving the database "Store" of `path` (or, with the setting
// "postgresql.conninfo" as `key`, of that connection string), its tables
// registered.
class HostStore {
 public:
  HostStore(const std::string& path, const std::vector<WideString>& tables, const char16_t* key = u"sqlite.file")
      : server_(NewObject<HostServer>()), databases_(NewObject<HostDatabases>(server_->Config())) {
    server_->SetEchoReports(false);
    ContributeDatabases(*databases_, *server_);
    server_->StoreSetting(u"Store", key, Utf8ToWide(path));
    server_->StoreSetting(u"Store", u"readonly", u"Нет");
    for (const WideString& table : tables) {
      ComPtr<TestDataset> description = GoodsDescription(table);
      if (databases_->AddTable(u"Store", description.get()) != 0)
        throw std::runtime_error("the host refused the table " + WideToUtf8(table));
    }
  }
  ~HostStore() { server_->Shutdown(); }

  // Runs SQL on the host's own connection to the store.
  void Execute(const std::string& sql) {
    DBManagerRef(databases_.get()).ExecSQL(u"Store", Utf8ToWide(sql), nullptr, false);
  }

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
    Supports(Adopt(Server2()->CreateServerObject(ServerGUID())), appServer);
    return appServer;
  }

 private:
  ComPtr<HostServer> server_;
  ComPtr<HostDatabases> databases_;
};

// Inserts `goods` into the store's table "goods" in one ApplyUpdates of a
// client data set through the host's application server, once an
// iteration; `clear` (SQL on the host's connection) empties the table first,
// outside the timing.
inline void ApplyThroughTheHost(benchmark::State& state, HostStore& host, const std::vector<Good>& goods,
                                const std::string& clear) {
  ComPtr<IAppServer> appServer = host.NewAppServer();
  for (auto _ : state) {
    state.PauseTiming();
    host.Execute(clear);
    ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
    ds->SetAppServer(appServer);
    ds->SetProviderName("prv_goods");
    ds->Open();
    TField* fields[] = {ds->FieldByName("ID"), ds->FieldByName("CODE"), ds->FieldByName("NAME"),
                        ds->FieldByName("PRICE"), ds->FieldByName("QTY")};
    for (const Good& g : goods) {
      ds->Append();
      fields[0]->SetAsLargeInt(g.id);
      fields[1]->SetAsString(g.code);
      fields[2]->SetAsString(g.name);
      fields[3]->SetAsFloat(g.price);
      fields[4]->SetAsLargeInt(g.qty);
      ds->Post();
    }
    state.ResumeTiming();
    if (ds->ApplyUpdates(-1) != 0 || ds->ChangeCount() != 0) state.SkipWithError("an insert was refused");
  }
}

// The goods of `table` read with plain SQLite into a vector of structs: the
// reference way of reading rows into memory.
inline std::vector<Good> ReadGoodsRaw(RawStore& raw, const std::string& table) {
  std::vector<Good> goods;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(raw.Handle(), ("SELECT ID, CODE, NAME, PRICE, QTY FROM " + table + " ORDER BY ID").c_str(), -1,
                     &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    auto text = [&](int column) {
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                         std::size_t(sqlite3_column_bytes(stmt, column)));
    };
    goods.push_back({sqlite3_column_int64(stmt, 0), text(1), text(2), sqlite3_column_double(stmt, 3),
                     sqlite3_column_int64(stmt, 4)});
  }
  sqlite3_finalize(stmt);
  return goods;
}

// A file of its own in the temporary folder, removed afterwards.
class StoreFile {
 public:
  explicit StoreFile(const std::string& name)
      : path_((std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()) + ".db3")).string()) {
    std::filesystem::remove(path_);
  }
  ~StoreFile() { std::filesystem::remove(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace hostdb_bench
