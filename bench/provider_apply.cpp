// Applying a delta of 10,000 changes (a new NAME and QTY for each of 10,000
// records of a table of 100,000 in memory) through a provider, beside the
// table's own loop applying the same changes (SetValue of both fields, by
// key), in the same run. The provider's way includes the whole ApplyUpdates:
// the client's change log handed to the server in its process
// (ILocalAppServer) and by the provider to the table change by change, and
// the client merging the applied changes out of its log.
#include <benchmark/benchmark.h>

#include "bench/ratio.h"
#include "platform/db/client_dataset.h"
#include "platform/db/memory_source.h"
#include "platform/db/provider.h"

namespace {

constexpr int kRecords = 100'000;
constexpr int kChanges = 10'000;
constexpr int kStep = kRecords / kChanges;

std::shared_ptr<MemoryRowSource> MakeTable() {
  auto table = std::make_shared<MemoryRowSource>(
      std::vector<TFieldDef>{TFieldDef("ID", ftInteger, 0, true), TFieldDef("NAME", ftWideString, 40, false),
                             TFieldDef("QTY", ftInteger, 0, false)},
      "ID");
  for (int id = 1; id <= kRecords; ++id)
    table->AddRow({OleVariant(std::int32_t(id)), OleVariant(String("name of record " + std::to_string(id))),
                   OleVariant(std::int32_t(0))});
  return table;
}

String NewName(int id, int round) {
  return "renamed record " + std::to_string(id) + " in round " + std::to_string(round);
}

void BM_Apply_ThroughProvider(benchmark::State& state) {
  std::shared_ptr<MemoryRowSource> table = MakeTable();
  AppServerObject* server = NewObject<AppServerObject>();
  ComPtr<IAppServer> appServer(server);
  server->AddProvider("t", table);
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
  ds->SetAppServer(appServer);
  ds->SetProviderName("t");
  ds->Open();
  TField* name = ds->FieldByName("NAME");
  TField* qty = ds->FieldByName("QTY");
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    ds->First();
    for (int i = 0; i < kChanges; ++i) {
      ds->Edit();
      name->SetAsString(NewName(ds->FieldByName("ID")->AsInteger(), round));
      qty->SetAsInteger(round);
      ds->Post();
      ds->MoveBy(kStep);
    }
    state.ResumeTiming();
    if (ds->ApplyUpdates(-1) != 0 || ds->ChangeCount() != 0) state.SkipWithError("a change was refused");
  }
}

void BM_Apply_TheTablesOwnLoopReference(benchmark::State& state) {
  std::shared_ptr<MemoryRowSource> table = MakeTable();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    std::vector<std::pair<std::vector<OleVariant>, String>> changes;
    for (int i = 0; i < kChanges; ++i) {
      const int id = 1 + i * kStep;
      changes.emplace_back(std::vector<OleVariant>{OleVariant(std::int32_t(id))}, NewName(id, round));
    }
    state.ResumeTiming();
    table->BeginApply();
    for (const auto& [key, newName] : changes) {
      table->SetValue(key, "NAME", OleVariant(newName));
      table->SetValue(key, "QTY", OleVariant(std::int32_t(round)));
    }
    table->EndApply(true);
  }
}

BENCHMARK(BM_Apply_ThroughProvider)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Apply_TheTablesOwnLoopReference)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return qavbench::RunWithRatios(argc, argv,
                                 {{"BM_Apply_ThroughProvider", "BM_Apply_TheTablesOwnLoopReference", 2.0}});
}
