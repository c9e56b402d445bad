// Applying 10,000 inserts to a PostgreSQL table in one ApplyUpdates of a
// client data set through the host's application server, beside plain libpq
// inserting the same rows in one transaction with a prepared statement, in
// the same run, on the private server. The host's way includes the whole
// ApplyUpdates: the client's change log handed to the server in its process
// (ILocalAppServer), applied in one transaction in multi-row inserts (one
// round trip for up to 64 rows, where the reference makes one per row), and
// the client merging the applied changes out of its log. Each round starts
// from an empty table.
#include <benchmark/benchmark.h>

#include "bench/pg_store.h"
#include "bench/ratio.h"

namespace {

using namespace hostdb_bench;

constexpr int kInserts = 10'000;

void BM_PgApply_ThroughTheHostsAppServer(benchmark::State& state) {
  PgStore store("qav_bench_pg_apply");
  RawPg(store.Conninfo()).CreateGoodsTable("goods");
  HostStore host(store.Conninfo(), {u"goods"}, u"postgresql.conninfo");
  ApplyThroughTheHost(state, host, MakeGoods(1, kInserts), "TRUNCATE goods");
}

void BM_PgApply_RawLibpqPreparedInsertsReference(benchmark::State& state) {
  PgStore store("qav_bench_pg_apply_raw");
  RawPg raw(store.Conninfo());
  raw.CreateGoodsTable("goods");
  const std::vector<Good> goods = MakeGoods(1, kInserts);
  for (auto _ : state) {
    state.PauseTiming();
    raw.Exec("TRUNCATE goods");
    state.ResumeTiming();
    raw.InsertGoods("goods", goods);
  }
}

BENCHMARK(BM_PgApply_ThroughTheHostsAppServer)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PgApply_RawLibpqPreparedInsertsReference)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return qavbench::RunWithRatios(
      argc, argv, {{"BM_PgApply_ThroughTheHostsAppServer", "BM_PgApply_RawLibpqPreparedInsertsReference", 1.5}});
}
