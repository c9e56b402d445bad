// Opening a client data set on a SQLite table of 1,000,000 goods through
// the host's application server, beside plain SQLite reading the same rows
// into memory (a step loop filling a vector of structs), in the same run.
// The host's way includes everything from the request to the open data set:
// the provider reading the rows from SQLite into a packet, the packet
// crossing IAppServer, and the client loading it.
#include <benchmark/benchmark.h>

#include "bench/goods_open.h"
#include "bench/hostdb_store.h"
#include "bench/ratio.h"
#include "platform/db/client_dataset.h"

namespace {

using namespace hostdb_bench;

constexpr int kRows = 1'000'000;

const std::string& StorePath() { return FilledGoodsStore("qav-bench-hostdb-open", kRows); }

void BM_Open_ThroughTheHostsAppServer(benchmark::State& state) { OpenThroughTheHost(state, StorePath(), kRows); }

void BM_Open_RawSqliteStepLoopReference(benchmark::State& state) {
  ReadWithTheRawStepLoop(state, StorePath(), kRows);
}

BENCHMARK(BM_Open_ThroughTheHostsAppServer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Open_RawSqliteStepLoopReference)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return qavbench::RunWithRatios(argc, argv,
                                 {{"BM_Open_ThroughTheHostsAppServer", "BM_Open_RawSqliteStepLoopReference", 2.0}});
}
