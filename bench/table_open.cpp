// The table component on a SQLite table of 1,000,000 goods served by the
// host: opening a TcdsTable through its alias beside opening a plain client
// data set through the host's application server (and plain SQLite reading
// the same rows into a vector of structs), MyFindKey of random keys beside
// std::map::find of the same keys, and FindKey of random codes on a text
// index (the notes tables' second index is on CODE) beside the find of a
// std::map keyed by wide texts, each pair in the same run.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <span>

#include "bench/goods_open.h"
#include "bench/hostdb_store.h"
#include "bench/ratio.h"
#include "data/QAVAlias.h"
#include "platform/com/guid.h"
#include "platform/db/client_dataset.h"
#include "table/cdsTable.h"

namespace {

using namespace hostdb_bench;

constexpr int kRows = 1'000'000;
constexpr int kSearches = 1'000;

const std::string& StorePath() { return FilledGoodsStore("qav-bench-table-open", kRows); }

// An alias bound to the host's server for the store, as a data module binds it.
ObjectPtr<TQAVAlias> StoreAlias(HostStore& host) {
  ObjectPtr<TQAVAlias> alias = MakeObject<TQAVAlias>(nullptr);
  alias->SetDatabasename("Store");
  alias->SetServer(host.Server2().get());
  alias->SetLoadFromFile(true);
  alias->SetServerGUID(GUIDToString(host.ServerGUID()));
  return alias;
}

ObjectPtr<TcdsTable> GoodsTable(TQAVAlias& alias) {
  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
  table->SetRemoteServer(&alias);
  table->SetProviderName("prv_goods");
  table->SetTableName("goods");
  table->Indexes()->Add("ID");
  return table;
}

void BM_Open_TcdsTableThroughItsAlias(benchmark::State& state) {
  HostStore host(StorePath(), {u"goods"});
  ObjectPtr<TQAVAlias> alias = StoreAlias(host);
  for (auto _ : state) {
    ObjectPtr<TcdsTable> table = GoodsTable(*alias);
    table->Open();
    state.PauseTiming();
    if (table->RecordCount() != kRows) state.SkipWithError("rows missing");
    table.reset();
    alias->SetConnected(false);
    state.ResumeTiming();
  }
}

void BM_Open_ClientDataSetThroughTheHost(benchmark::State& state) { OpenThroughTheHost(state, StorePath(), kRows); }

void BM_Open_RawSqliteStepLoopReference(benchmark::State& state) {
  ReadWithTheRawStepLoop(state, StorePath(), kRows);
}

std::vector<std::int32_t> RandomKeys() {
  std::mt19937 rng{7};
  std::uniform_int_distribution<std::int32_t> pick(1, kRows);
  std::vector<std::int32_t> keys(kSearches);
  for (std::int32_t& key : keys) key = pick(rng);
  return keys;
}

// The goods table opened through its alias, for searching.
struct OpenGoods {
  HostStore host{StorePath(), {u"goods"}};
  ObjectPtr<TQAVAlias> alias = StoreAlias(host);
  ObjectPtr<TcdsTable> table = GoodsTable(*alias);
  OpenGoods() { table->Open(); }
};

void BM_Search_MyFindKeyOfRandomKeys(benchmark::State& state) {
  OpenGoods goods;
  TcdsTable* table = goods.table.get();
  table->SetIndexFieldNames("ID");
  const std::vector<std::int32_t> keys = RandomKeys();
  for (auto _ : state) {
    int found = 0;
    for (std::int32_t key : keys) found += table->MyFindKey({key});
    if (found != kSearches) state.SkipWithError("a key was not found");
  }
}

// The codes of random goods, as the wide texts a host passes.
std::vector<WideString> RandomCodes() {
  std::vector<WideString> codes;
  for (std::int32_t key : RandomKeys()) {
    char code[24];
    std::snprintf(code, sizeof code, "C%09d", key);
    codes.push_back(Utf8ToWide(code));
  }
  return codes;
}

void BM_Search_FindKeyOfRandomCodes(benchmark::State& state) {
  OpenGoods goods;
  TcdsTable* table = goods.table.get();
  // A local index on the text, as the table makes one: ignoring case.
  table->SetIndexString(String("CODE"));
  std::vector<TVarRec> keys;
  for (WideString& code : RandomCodes()) keys.emplace_back(std::move(code));
  for (auto _ : state) {
    int found = 0;
    for (const TVarRec& key : keys) found += table->FindKey(TArrayOfConst(std::span(&key, 1)));
    if (found != kSearches) state.SkipWithError("a code was not found");
  }
}

void BM_Search_StdMapOfWideTextsFindReference(benchmark::State& state) {
  std::map<std::u16string, Good> goods;
  for (Good& good : MakeGoods(1, kRows)) goods.emplace(Utf8ToWide(good.code), std::move(good));
  const std::vector<WideString> codes = RandomCodes();
  for (auto _ : state) {
    int found = 0;
    for (const WideString& code : codes) {
      const auto it = goods.find(code);
      found += it != goods.end();
      benchmark::DoNotOptimize(it);
    }
    if (found != kSearches) state.SkipWithError("a code was not found");
  }
}

void BM_Search_StdMapFindReference(benchmark::State& state) {
  std::map<std::int64_t, Good> goods;
  for (Good& good : MakeGoods(1, kRows)) goods.emplace(good.id, std::move(good));
  const std::vector<std::int32_t> keys = RandomKeys();
  for (auto _ : state) {
    int found = 0;
    for (std::int32_t key : keys) {
      const auto it = goods.find(key);
      found += it != goods.end();
      benchmark::DoNotOptimize(it);
    }
    if (found != kSearches) state.SkipWithError("a key was not found");
  }
}

BENCHMARK(BM_Open_TcdsTableThroughItsAlias)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Open_ClientDataSetThroughTheHost)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Open_RawSqliteStepLoopReference)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Search_MyFindKeyOfRandomKeys)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Search_StdMapFindReference)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Search_FindKeyOfRandomCodes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Search_StdMapOfWideTextsFindReference)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return qavbench::RunWithRatios(
      argc, argv,
      {{"BM_Open_TcdsTableThroughItsAlias", "BM_Open_ClientDataSetThroughTheHost", 1.1},
       {"BM_Open_TcdsTableThroughItsAlias", "BM_Open_RawSqliteStepLoopReference", qavbench::kReportedOnly},
       {"BM_Search_MyFindKeyOfRandomKeys", "BM_Search_StdMapFindReference", 1.5},
       {"BM_Search_FindKeyOfRandomCodes", "BM_Search_StdMapOfWideTextsFindReference", 2.0}});
}
