// A table that writes through to the host's SQLite file, beside plain SQLite
// doing the same work, in the same run:
//   - 1,000 single posts, each applied at once, beside 1,000 prepared
//     inserts each in its own transaction;
//   - a bulk of 10,000 posts closed by EndUpdate, beside 10,000 prepared
//     inserts in one transaction;
//   - 1,000 keyed deletes (DeleteX) through the host's database manager,
//     beside 1,000 prepared deletes each in its own transaction.
// The table reaches the store through an alias bound to the host, as a data
// module's table does; the subject's time includes everything from the
// client's record to the file.
#include <benchmark/benchmark.h>

#include "bench/hostdb_store.h"
#include "bench/ratio.h"
#include "data/QAVAlias.h"
#include "table/cdsTable.h"

namespace {

using namespace hostdb_bench;

// The store served by a host, an alias bound to it, and a goods table
// through the alias.
struct BoundStore {
  StoreFile file;
  HostStore host;
  ObjectPtr<TQAVAlias> alias = MakeObject<TQAVAlias>(nullptr);
  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);

  // The host creates the table as it takes its description.
  explicit BoundStore(const std::string& name) : file(name), host(file.Path(), {u"goods"}) {
    alias->SetDatabasename("Store");
    alias->SetServerGUID(GUIDToString(host.ServerGUID()));
    alias->SetServer(host.Server2().get());
    table->SetRemoteServer(alias.get());
    table->SetProviderName("prv_goods");
    table->SetTableName("goods");
    table->Indexes()->Add("ID");
    table->SetIndexFieldNames("ID");
  }

  // An open table over an empty store.
  void Empty() {
    table->Close();
    host.Execute("DELETE FROM goods");
    table->Open();
  }

  void Post(const Good& g) {
    table->Append();
    table->Fields()[0]->SetAsLargeInt(g.id);
    table->Fields()[1]->SetAsString(g.code);
    table->Fields()[2]->SetAsString(g.name);
    table->Fields()[3]->SetAsFloat(g.price);
    table->Fields()[4]->SetAsLargeInt(g.qty);
    table->Post();
  }
};

// Prepared statements on plain SQLite, each run in autocommit: a
// transaction of its own.
class RawStatement {
 public:
  RawStatement(RawStore& raw, const std::string& sql) : raw_(raw) {
    sqlite3_prepare_v2(raw.Handle(), sql.c_str(), -1, &stmt_, nullptr);
  }
  ~RawStatement() { sqlite3_finalize(stmt_); }
  RawStatement(const RawStatement&) = delete;
  RawStatement& operator=(const RawStatement&) = delete;
  sqlite3_stmt* Get() const { return stmt_; }
  void Run() {
    if (sqlite3_step(stmt_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(raw_.Handle()));
    sqlite3_reset(stmt_);
  }

 private:
  RawStore& raw_;
  sqlite3_stmt* stmt_ = nullptr;
};

void InsertOne(RawStatement& insert, const Good& g) {
  sqlite3_bind_int64(insert.Get(), 1, g.id);
  sqlite3_bind_text(insert.Get(), 2, g.code.data(), int(g.code.size()), SQLITE_STATIC);
  sqlite3_bind_text(insert.Get(), 3, g.name.data(), int(g.name.size()), SQLITE_STATIC);
  sqlite3_bind_double(insert.Get(), 4, g.price);
  sqlite3_bind_int64(insert.Get(), 5, g.qty);
  insert.Run();
}

constexpr int kSingles = 1'000;
constexpr int kBulk = 10'000;

void BM_SinglePosts_WriteThrough(benchmark::State& state) {
  BoundStore store("qav-bench-wt-posts");
  const std::vector<Good> goods = MakeGoods(1, kSingles);
  for (auto _ : state) {
    state.PauseTiming();
    store.Empty();
    state.ResumeTiming();
    for (const Good& g : goods) store.Post(g);
    if (store.table->AppliedRecords() % kSingles != 0) state.SkipWithError("a post was not applied");
  }
}

void BM_SinglePosts_RawSqliteReference(benchmark::State& state) {
  StoreFile file("qav-bench-wt-posts-raw");
  RawStore raw(file.Path());
  raw.CreateGoodsTable("goods");
  const std::vector<Good> goods = MakeGoods(1, kSingles);
  RawStatement insert(raw, "INSERT INTO goods VALUES (?1, ?2, ?3, ?4, ?5)");
  for (auto _ : state) {
    state.PauseTiming();
    raw.Exec("DELETE FROM goods");
    state.ResumeTiming();
    for (const Good& g : goods) InsertOne(insert, g);
  }
}

void BM_BulkPosts_EndUpdate(benchmark::State& state) {
  BoundStore store("qav-bench-wt-bulk");
  const std::vector<Good> goods = MakeGoods(1, kBulk);
  for (auto _ : state) {
    state.PauseTiming();
    store.Empty();
    state.ResumeTiming();
    store.table->BeginUpdate();
    for (const Good& g : goods) store.Post(g);
    if (store.table->EndUpdate() != kBulk) state.SkipWithError("the bulk was not applied whole");
  }
}

void BM_BulkPosts_RawSqliteReference(benchmark::State& state) {
  StoreFile file("qav-bench-wt-bulk-raw");
  RawStore raw(file.Path());
  raw.CreateGoodsTable("goods");
  const std::vector<Good> goods = MakeGoods(1, kBulk);
  for (auto _ : state) {
    state.PauseTiming();
    raw.Exec("DELETE FROM goods");
    state.ResumeTiming();
    raw.InsertGoods("goods", goods);
  }
}

void BM_KeyedDeletes_DeleteX(benchmark::State& state) {
  BoundStore store("qav-bench-wt-deletes");
  RawStore raw(store.file.Path());
  const std::vector<Good> goods = MakeGoods(1, kSingles);
  for (auto _ : state) {
    state.PauseTiming();
    raw.InsertGoods("goods", goods);
    state.ResumeTiming();
    int deleted = 0;
    for (const Good& g : goods) deleted += store.table->DeleteX("ID", {g.id}, false);
    if (deleted != kSingles) state.SkipWithError("a row was not deleted");
  }
}

void BM_KeyedDeletes_RawSqliteReference(benchmark::State& state) {
  StoreFile file("qav-bench-wt-deletes-raw");
  RawStore raw(file.Path());
  raw.CreateGoodsTable("goods");
  const std::vector<Good> goods = MakeGoods(1, kSingles);
  RawStatement remove(raw, "DELETE FROM goods WHERE ID = ?1");
  for (auto _ : state) {
    state.PauseTiming();
    raw.InsertGoods("goods", goods);
    state.ResumeTiming();
    for (const Good& g : goods) {
      sqlite3_bind_int64(remove.Get(), 1, g.id);
      remove.Run();
    }
  }
}

BENCHMARK(BM_SinglePosts_WriteThrough)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SinglePosts_RawSqliteReference)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulkPosts_EndUpdate)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulkPosts_RawSqliteReference)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeyedDeletes_DeleteX)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeyedDeletes_RawSqliteReference)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return qavbench::RunWithRatios(argc, argv,
                                 {{"BM_SinglePosts_WriteThrough", "BM_SinglePosts_RawSqliteReference", 1.5},
                                  {"BM_BulkPosts_EndUpdate", "BM_BulkPosts_RawSqliteReference", 1.5},
                                  {"BM_KeyedDeletes_DeleteX", "BM_KeyedDeletes_RawSqliteReference", 1.5}});
}
