// Locate on an indexed field of a client table of 1,000,000 records beside
// FindKey on the same index, 1,000 calls each: Locate finds its records
// through the index whose leading field is the located one, so it should
// take at most twice as long as the key search itself.
//
// The table has a primary index on ID (the current order while Locate runs,
// as in a table opened from its provider) and a case-insensitive index on
// CODE, as the host's index descriptions give them.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "platform/db/client_dataset.h"

namespace {

constexpr int kRecords = 1'000'000;
constexpr int kCalls = 1'000;

String CodeOf(int id) {
  char code[16];
  std::snprintf(code, sizeof code, "C%09d", id);
  return code;
}

TClientDataSet& Table() {
  static ObjectPtr<TClientDataSet> table = [] {
    ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
    ds->FieldDefs().Add("ID", ftInteger);
    ds->FieldDefs().Add("CODE", ftString, 10);
    ds->FieldDefs().Add("NAME", ftString, 60);
    ds->IndexDefs().Add("ID", "ID", TIndexOptions{ixPrimary, ixUnique});
    ds->IndexDefs().Add("CODE", "CODE", TIndexOptions{ixCaseInsensitive});
    ds->CreateDataSet();
    ds->SetLogChanges(false);
    TField* id = ds->FieldByName("ID");
    TField* code = ds->FieldByName("CODE");
    TField* name = ds->FieldByName("NAME");
    for (int i = 1; i <= kRecords; ++i) {
      ds->Append();
      id->SetAsInteger(i);
      code->SetAsString(CodeOf(i));
      name->SetAsString("Heading number " + std::to_string(i));
      ds->Post();
    }
    return ds;
  }();
  return *table;
}

// The codes searched, the same for both benchmarks.
const std::vector<String>& Codes() {
  static const std::vector<String> codes = [] {
    std::mt19937 rng(11);
    std::vector<String> c;
    for (int i = 0; i < kCalls; ++i) c.push_back(CodeOf(int(1 + rng() % kRecords)));
    return c;
  }();
  return codes;
}

void BM_Locate_IndexedField(benchmark::State& state) {
  TClientDataSet& ds = Table();
  ds.SetIndexName("ID");
  std::size_t found = 0;
  for (auto _ : state)
    for (const String& code : Codes()) found += ds.Locate("CODE", OleVariant(code), TLocateOptions{});
  if (found != std::size_t(state.iterations()) * kCalls) state.SkipWithError("a code was not found");
}

void BM_FindKey_Reference(benchmark::State& state) {
  TClientDataSet& ds = Table();
  ds.SetIndexName("CODE");
  std::size_t found = 0;
  for (auto _ : state)
    for (const String& code : Codes()) found += ds.FindKey({OleVariant(code)});
  if (found != std::size_t(state.iterations()) * kCalls) state.SkipWithError("a code was not found");
}

BENCHMARK(BM_Locate_IndexedField)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindKey_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  Table();
  Codes();
  // The two take turns, so that a load on the machine that comes and goes
  // weighs on both alike.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave.data());
  return qavbench::RunWithRatios(int(args.size()), args.data(),
                                 {{"BM_Locate_IndexedField", "BM_FindKey_Reference", 2}});
}
