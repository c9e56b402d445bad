// Opening a client data set on a PostgreSQL table of 1,000,000 goods through
// the host's application server, beside plain libpq reading the same rows
// into memory (one query, its rows parsed into a vector of structs), in the
// same run, on the private server. The host's way includes everything from
// the request to the open data set: the provider reading the rows through a
// server-side cursor into a packet, the packet crossing IAppServer, and the
// client loading it.
#include <benchmark/benchmark.h>

#include "bench/goods_open.h"
#include "bench/pg_store.h"
#include "bench/ratio.h"

namespace {

using namespace hostdb_bench;

constexpr int kRows = 1'000'000;

// The program's one store, filled at the first call.
const PgStore& Store() {
  static PgStore store("qav_bench_pg_open");
  static const bool filled = [] {
    RawPg raw(store.Conninfo());
    raw.CreateGoodsTable("goods");
    raw.InsertGoods("goods", MakeGoods(1, kRows));
    raw.Exec("VACUUM ANALYZE goods");
    return true;
  }();
  (void)filled;
  return store;
}

void BM_PgOpen_ThroughTheHostsAppServer(benchmark::State& state) {
  OpenThroughTheHost(state, Store().Conninfo(), kRows, u"postgresql.conninfo");
}

void BM_PgOpen_RawLibpqLoopReference(benchmark::State& state) {
  RawPg raw(Store().Conninfo());
  for (auto _ : state) {
    std::vector<Good> goods = raw.ReadGoods("goods");
    state.PauseTiming();
    if (goods.size() != std::size_t(kRows)) state.SkipWithError("rows missing");
    goods = {};
    state.ResumeTiming();
  }
}

BENCHMARK(BM_PgOpen_ThroughTheHostsAppServer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PgOpen_RawLibpqLoopReference)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return qavbench::RunWithRatios(argc, argv,
                                 {{"BM_PgOpen_ThroughTheHostsAppServer", "BM_PgOpen_RawLibpqLoopReference", 2.0}});
}
