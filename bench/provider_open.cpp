// Opening a client data set of 1,000,000 records of (ID integer, CODE string
// of 10, NAME string of 60, D date-time) through a provider over a table in
// memory, beside loading the same records straight into the engine (append,
// the four values, post, for each record, with the change log off), in the
// same run. The provider's way includes everything from the request to the
// open data set: the source writing its rows into a packet, the packet
// crossing IAppServer, and the client loading it.
#include <benchmark/benchmark.h>

#include "bench/million_records.h"
#include "bench/ratio.h"
#include "platform/db/client_dataset.h"
#include "platform/db/memory_source.h"
#include "platform/db/provider.h"

namespace {

using namespace million_records;

std::vector<TFieldDef> Fields() {
  return {TFieldDef("ID", ftInteger, 0, true), TFieldDef("CODE", ftString, 10, false),
          TFieldDef("NAME", ftString, 60, false), TFieldDef("D", ftDateTime, 0, false)};
}

// The served table, made once from the million records.
std::shared_ptr<MemoryRowSource> Source() {
  static std::shared_ptr<MemoryRowSource> source = [] {
    auto s = std::make_shared<MemoryRowSource>(Fields(), "ID");
    for (const Record& r : Records())
      s->AddRow({OleVariant(r.id), OleVariant(String(r.code)), OleVariant(String(r.name)), OleVariant::FromDate(r.d)});
    return s;
  }();
  return source;
}

void BM_Open_ThroughProvider(benchmark::State& state) {
  AppServerObject* server = NewObject<AppServerObject>();
  ComPtr<IAppServer> appServer(server);
  server->AddProvider("big", Source());
  for (auto _ : state) {
    ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
    ds->SetAppServer(appServer);
    ds->SetProviderName("big");
    ds->Open();
    state.PauseTiming();
    if (ds->RecordCount() != kRecords) state.SkipWithError("records missing");
    ds.reset();
    state.ResumeTiming();
  }
}

void BM_Open_LoadingTheEngineReference(benchmark::State& state) {
  const std::vector<std::vector<OleVariant>> rows = Source()->Rows();
  for (auto _ : state) {
    ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
    for (const TFieldDef& f : Fields()) ds->FieldDefs().Add(f.Name, f.DataType, f.Size, f.Required());
    ds->SetLogChanges(false);
    ds->CreateDataSet();
    TField* fields[] = {ds->FieldByName("ID"), ds->FieldByName("CODE"), ds->FieldByName("NAME"), ds->FieldByName("D")};
    for (const std::vector<OleVariant>& row : rows) {
      ds->Append();
      for (std::size_t f = 0; f < 4; ++f) fields[f]->SetAsVariant(row[f]);
      ds->Post();
    }
    state.PauseTiming();
    if (ds->RecordCount() != kRecords) state.SkipWithError("records missing");
    ds.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_Open_ThroughProvider)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Open_LoadingTheEngineReference)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return qavbench::RunWithRatios(argc, argv, {{"BM_Open_ThroughProvider", "BM_Open_LoadingTheEngineReference", 1.1}});
}
