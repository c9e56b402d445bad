// Opening a client data set on a SQLite table of 1,000,000 goods through
// the host's application server, beside plain SQLite reading the same rows
// into memory (a step loop filling a vector of structs), in the same run.
// The host's way includes everything from the request to the open data set:
// the provider reading the rows from SQLite into a packet, the packet
// crossing IAppServer, and the client loading it.
#include <benchmark/benchmark.h>

#include "bench/hostdb_store.h"
#include "bench/ratio.h"
#include "platform/db/client_dataset.h"

namespace {

using namespace hostdb_bench;

constexpr int kRows = 1'000'000;

const std::string& StorePath() {
  static StoreFile file("qav-bench-hostdb-open");
  static const bool filled = [] {
    RawStore raw(file.Path());
    raw.CreateGoodsTable("goods");
    raw.InsertGoods("goods", MakeGoods(1, kRows));
    return true;
  }();
  (void)filled;
  return file.Path();
}

void BM_Open_ThroughTheHostsAppServer(benchmark::State& state) {
  HostStore host(StorePath(), {u"goods"});
  for (auto _ : state) {
    ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
    ds->SetAppServer(host.NewAppServer());
    ds->SetProviderName("prv_goods");
    ds->Open();
    state.PauseTiming();
    if (ds->RecordCount() != kRows) state.SkipWithError("rows missing");
    ds.reset();
    state.ResumeTiming();
  }
}

void BM_Open_RawSqliteStepLoopReference(benchmark::State& state) {
  RawStore raw(StorePath());
  for (auto _ : state) {
    std::vector<Good> goods = ReadGoodsRaw(raw, "goods");
    state.PauseTiming();
    if (goods.size() != std::size_t(kRows)) state.SkipWithError("rows missing");
    goods = {};
    state.ResumeTiming();
  }
}

BENCHMARK(BM_Open_ThroughTheHostsAppServer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Open_RawSqliteStepLoopReference)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return qavbench::RunWithRatios(argc, argv,
                                 {{"BM_Open_ThroughTheHostsAppServer", "BM_Open_RawSqliteStepLoopReference", 2.0}});
}
