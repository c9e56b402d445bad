// What the opening benchmarks share: their filled store of goods, and the two
// ways of reading every row of it that they measure beside their subjects (a
// client data set opened through the host's application server, and plain
// SQLite's step loop filling a vector of structs).
#pragma once

#include <benchmark/benchmark.h>

#include "bench/hostdb_store.h"
#include "platform/db/client_dataset.h"

namespace hostdb_bench {

// The program's one store in the temporary folder, named after `name`, its
// goods table holding goods 1..rows: made at the first call (later calls
// give the same store) and removed at exit.
inline const std::string& FilledGoodsStore(const std::string& name, int rows) {
  static StoreFile file(name);
  static const bool filled = [&] {
    RawStore raw(file.Path());
    raw.CreateGoodsTable("goods");
    raw.InsertGoods("goods", MakeGoods(1, rows));
    return true;
  }();
  (void)filled;
  return file.Path();
}

// Opens a plain client data set on the goods of the store at `path` (its
// setting `key`: a file, or a PostgreSQL connection string) through the
// host, once an iteration; `rows` is what it must hold.
inline void OpenThroughTheHost(benchmark::State& state, const std::string& path, int rows,
                               const char16_t* key = u"sqlite.file") {
  HostStore host(path, {u"goods"}, key);
  for (auto _ : state) {
    ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
    ds->SetAppServer(host.NewAppServer());
    ds->SetProviderName("prv_goods");
    ds->Open();
    state.PauseTiming();
    if (ds->RecordCount() != rows) state.SkipWithError("rows missing");
    ds.reset();
    state.ResumeTiming();
  }
}

// Reads the goods with plain SQLite into memory, once an iteration.
inline void ReadWithTheRawStepLoop(benchmark::State& state, const std::string& path, int rows) {
  RawStore raw(path);
  for (auto _ : state) {
    std::vector<Good> goods = ReadGoodsRaw(raw, "goods");
    state.PauseTiming();
    if (goods.size() != std::size_t(rows)) state.SkipWithError("rows missing");
    goods = {};
    state.ResumeTiming();
  }
}

}  // namespace hostdb_bench
