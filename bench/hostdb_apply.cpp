// Applying 10,000 inserts to a SQLite table in one ApplyUpdates of a client
// data set through the host's application server, beside plain SQLite
// inserting the same rows in one transaction with a prepared statement, in
// the same run. The host's way includes the whole ApplyUpdates: the client's
// change log handed to the server in its process (ILocalAppServer), applied in
// one savepoint in multi-row inserts, and the client merging the applied
// changes out of its log. Each round starts from an empty table.
#include <benchmark/benchmark.h>

#include "bench/hostdb_store.h"
#include "bench/ratio.h"

namespace {

using namespace hostdb_bench;

constexpr int kInserts = 10'000;

void BM_Apply_ThroughTheHostsAppServer(benchmark::State& state) {
  StoreFile file("qav-bench-hostdb-apply");
  RawStore(file.Path()).CreateGoodsTable("goods");
  HostStore host(file.Path(), {u"goods"});
  // On the host's connection, so that its page cache stays as warm as the reference's.
  ApplyThroughTheHost(state, host, MakeGoods(1, kInserts), "DELETE FROM goods");
}

void BM_Apply_RawSqlitePreparedInsertsReference(benchmark::State& state) {
  StoreFile file("qav-bench-hostdb-apply-raw");
  RawStore raw(file.Path());
  raw.CreateGoodsTable("goods");
  const std::vector<Good> goods = MakeGoods(1, kInserts);
  for (auto _ : state) {
    state.PauseTiming();
    raw.Exec("DELETE FROM goods");
    state.ResumeTiming();
    raw.InsertGoods("goods", goods);
  }
}

BENCHMARK(BM_Apply_ThroughTheHostsAppServer)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Apply_RawSqlitePreparedInsertsReference)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return qavbench::RunWithRatios(
      argc, argv, {{"BM_Apply_ThroughTheHostsAppServer", "BM_Apply_RawSqlitePreparedInsertsReference", 1.5}});
}
