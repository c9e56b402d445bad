// How the client table engine's cost grows with the work: its main steps on
// tables of 100,000, 1,000,000 and 10,000,000 records of (ID integer, CODE
// string of 10, NAME string of 60, D date-time), IDs appended in ascending
// order under a unique index:
//   append and post           build a second index (on NAME)
//   1,000 FindKey of random IDs, beside std::map::find of the same keys
//   a full scan reading every field
//   SaveToFile                LoadFromFile
// For each step it prints the time per record (per search) at each size and
// the ratio of the largest size's to the smallest's, with its goal: a step
// whose cost per record stays flat scales linearly. A sort costs a logarithm
// per record, so the second index has a wider goal; a key search leaves the
// cache at the largest size whatever does it, so it is judged by its ratio to
// std::map at each size against that ratio at the smallest. The memory per
// record (change log merged) must stay within 10 % at every size. Missed
// goals make the exit status non-zero; the peak resident memory comes last.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/million_records.h"
#include "bench/ratio.h"
#include "platform/db/client_dataset.h"

namespace {

using million_records::NewTable;

constexpr std::size_t kSizes[] = {100'000, 1'000'000, 10'000'000};
constexpr std::size_t kSearches = 1000;
constexpr int kRepetitions = 3;  // at the largest size; 5 at the others

// The values of n records, made before any step is timed: IDs 1..n, codes
// of 10 characters, names of 30 to 60 letters, dates over some years. Names
// lie back to back in one buffer, so that ten million of them take little
// more than their letters.
struct Workload {
  std::size_t n = 0;
  std::string codes;  // 10 bytes a record
  std::string names;
  std::vector<std::uint32_t> nameStarts;  // n + 1 offsets into names
  std::vector<double> dates;

  explicit Workload(std::size_t count) : n(count) {
    std::mt19937 rng(42);
    const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz ";
    codes.resize(n * 10);
    names.reserve(n * 46);
    nameStarts.reserve(n + 1);
    dates.reserve(n);
    char code[32];
    for (std::size_t i = 0; i < n; ++i) {
      std::snprintf(code, sizeof code, "C%09zu", i + 1);
      codes.replace(i * 10, 10, code, 10);
      nameStarts.push_back(std::uint32_t(names.size()));
      for (std::size_t k = 30 + rng() % 31; k > 0; --k) names.push_back(letters[rng() % (sizeof letters - 1)]);
      dates.push_back(40000.0 + (rng() % 5000) + (rng() % 86400) / 86400.0);
    }
    nameStarts.push_back(std::uint32_t(names.size()));
  }
  std::string_view Code(std::size_t i) const { return std::string_view(codes).substr(i * 10, 10); }
  std::string_view Name(std::size_t i) const {
    return std::string_view(names).substr(nameStarts[i], nameStarts[i + 1] - nameStarts[i]);
  }
  std::size_t PayloadBytes() const { return n * (sizeof(std::int32_t) + 10 + sizeof(double)) + names.size(); }
};

void Fill(TClientDataSet& ds, const Workload& w) {
  TField* id = ds.FieldByName("ID");
  TField* code = ds.FieldByName("CODE");
  TField* name = ds.FieldByName("NAME");
  TField* d = ds.FieldByName("D");
  String text;  // one buffer for every value, as a caller reading a source keeps one
  for (std::size_t i = 0; i < w.n; ++i) {
    ds.Append();
    id->SetAsInteger(std::int32_t(i + 1));
    text.assign(w.Code(i));
    code->SetAsString(text);
    text.assign(w.Name(i));
    name->SetAsString(text);
    d->SetAsDateTime(w.dates[i]);
    ds.Post();
  }
}

// The work of the size being measured: the sizes run one after another, so
// only one is held at a time.
struct Size {
  std::size_t n = 0;
  std::unique_ptr<Workload> work;
  ObjectPtr<TClientDataSet> table;  // filled, change log merged, in PK order
  std::map<std::int32_t, std::size_t> map;
  std::vector<std::int32_t> keys;  // kSearches random IDs
  std::string path;
};

Size current;

void Forget(Size& s) {
  if (!s.path.empty()) std::filesystem::remove(s.path);
  s = Size();
}

Size& At(std::size_t n) {
  if (current.n != n) {
    Forget(current);
    current.n = n;
    current.work = std::make_unique<Workload>(n);
    current.path = (std::filesystem::temp_directory_path() / ("qav_bench_growth_" + std::to_string(::getpid()) + ".qdp")).string();
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < kSearches; ++i) current.keys.push_back(std::int32_t(1 + rng() % n));
  }
  return current;
}

// A filled table as the reading steps take it: the change log merged, as
// after a load from a provider, and in the order of its key.
void Settle(TClientDataSet& ds) {
  ds.MergeChangeLog();
  ds.SetIndexName("PK");
}

// The filled table of a size, made by the append step or, when a filter
// left that out, here (before the step's timing starts).
TClientDataSet& TableOf(std::size_t n) {
  Size& s = At(n);
  if (!s.table) {
    s.table = NewTable();
    Fill(*s.table, *s.work);
    Settle(*s.table);
  }
  return *s.table;
}

// What each size measured of the memory the table takes.
std::map<std::size_t, double> memoryPerRecord, payloadPerRecord;

void BM_Append(benchmark::State& state, std::size_t n) {
  Size& s = At(n);
  for (auto _ : state) {
    state.PauseTiming();
    s.table.reset();  // one table of the size at a time
    state.ResumeTiming();
    ObjectPtr<TClientDataSet> ds = NewTable();
    Fill(*ds, *s.work);
    state.PauseTiming();
    Settle(*ds);
    s.table = std::move(ds);
    state.ResumeTiming();
  }
  memoryPerRecord[n] = double(s.table->MemoryBytes()) / double(n);
  payloadPerRecord[n] = double(s.work->PayloadBytes()) / double(n);
}

void BM_SecondIndex(benchmark::State& state, std::size_t n) {
  TClientDataSet& ds = TableOf(n);
  for (auto _ : state) {
    ds.AddIndex("BYNAME", "NAME", TIndexOptions{});
    state.PauseTiming();
    ds.DeleteIndex("BYNAME");
    state.ResumeTiming();
  }
}

void BM_FindKey(benchmark::State& state, std::size_t n) {
  TClientDataSet& ds = TableOf(n);
  Size& s = At(n);
  std::size_t found = 0;
  for (auto _ : state)
    for (std::int32_t key : s.keys) found += ds.FindKey({OleVariant(key)});
  if (found != s.keys.size() * std::size_t(state.iterations())) state.SkipWithError("a key was not found");
}

void BM_MapFind(benchmark::State& state, std::size_t n) {
  Size& s = At(n);
  if (s.map.empty())
    for (std::size_t i = 0; i < n; ++i) s.map.emplace(std::int32_t(i + 1), i);
  std::size_t found = 0;
  for (auto _ : state)
    for (std::int32_t key : s.keys) {
      auto it = s.map.find(key);
      found += it != s.map.end();
      benchmark::DoNotOptimize(it);
    }
  if (found != s.keys.size() * std::size_t(state.iterations())) state.SkipWithError("a key was not found");
}

void BM_Scan(benchmark::State& state, std::size_t n) {
  TClientDataSet& ds = TableOf(n);
  TField* id = ds.FieldByName("ID");
  TField* code = ds.FieldByName("CODE");
  TField* name = ds.FieldByName("NAME");
  TField* d = ds.FieldByName("D");
  for (auto _ : state) {
    double sum = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      String c = code->AsString();
      String t = name->AsString();
      sum += id->AsInteger() + double(c.size()) + double(t.size()) + d->AsDateTime();
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_Save(benchmark::State& state, std::size_t n) {
  TClientDataSet& ds = TableOf(n);
  const std::string path = At(n).path;
  for (auto _ : state) ds.SaveToFile(path);
}

void BM_Load(benchmark::State& state, std::size_t n) {
  Size& s = At(n);
  if (!std::filesystem::exists(s.path)) TableOf(n).SaveToFile(s.path);
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  for (auto _ : state) {
    ds->LoadFromFile(s.path);
    state.PauseTiming();
    if (ds->RecordCount() != int(n)) state.SkipWithError("the load lost records");
    ds->Close();
    state.ResumeTiming();
  }
}

std::string Name(const char* step, std::size_t n) { return std::string(step) + "/" + std::to_string(n); }

void Register() {
  using Step = void (*)(benchmark::State&, std::size_t);
  const std::pair<const char*, Step> steps[] = {{"Append", BM_Append}, {"SecondIndex", BM_SecondIndex},
                                                {"FindKey", BM_FindKey}, {"MapFind", BM_MapFind},
                                                {"Scan", BM_Scan},     {"Save", BM_Save},
                                                {"Load", BM_Load}};
  for (std::size_t n : kSizes)
    for (const auto& [step, fn] : steps)
      benchmark::RegisterBenchmark(Name(step, n).c_str(), fn, n)
          // A step over the smaller tables, and a thousand searches, take a
          // few milliseconds: rounds of them steady the figures that the
          // largest table's are divided by.
          ->Iterations(fn == BM_FindKey || fn == BM_MapFind ? 20 : std::max<std::size_t>(1, 1'000'000 / n))
          ->Repetitions(n < kSizes[std::size(kSizes) - 1] ? 5 : kRepetitions)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
}

// Time per record (per search for the key searches), in nanoseconds, of a step at a size.
double PerRecord(const qavbench::MedianReporter& r, const char* step, std::size_t n) {
  auto it = r.medians.find(Name(step, n));
  if (it == r.medians.end()) return 0;
  const bool search = std::string(step) == "FindKey" || std::string(step) == "MapFind";
  return it->second * 1e6 / double(search ? kSearches : n);  // medians are in milliseconds
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  qavbench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  int missed = 0;
  // The sizes a step ran at (all of them unless a filter left some out).
  auto sizesOf = [&](const char* step) {
    std::vector<std::size_t> ran;
    for (std::size_t n : kSizes)
      if (PerRecord(reporter, step, n) > 0) ran.push_back(n);
    return ran;
  };
  std::printf("\nTime per record (ns) at 100,000 / 1,000,000 / 10,000,000 records, and largest / smallest:\n");
  struct Goal {
    const char* step;
    const char* what;
    double limit;
  };
  const Goal goals[] = {{"Append", "append and post, unique index on ID", 1.3},
                        {"SecondIndex", "build a second index (NAME)", 1.5},
                        {"Scan", "full scan reading every field", 1.3},
                        {"Save", "SaveToFile", 1.3},
                        {"Load", "LoadFromFile", 1.3}};
  for (const Goal& g : goals) {
    const std::vector<std::size_t> ran = sizesOf(g.step);
    if (ran.size() < 2) continue;
    std::printf("  %-40s", g.what);
    for (std::size_t n : ran) std::printf(" %9.1f", PerRecord(reporter, g.step, n));
    const double ratio = PerRecord(reporter, g.step, ran.back()) / PerRecord(reporter, g.step, ran.front());
    missed += ratio > g.limit;
    std::printf("   %5.2f [<= %.1f] %s\n", ratio, g.limit, ratio <= g.limit ? "met" : "NOT met");
    for (std::size_t n : ran)
      std::printf("    %-38s %s\n", Name(g.step, n).c_str(), qavbench::SpreadText(reporter, Name(g.step, n)).c_str());
  }
  // Key search: its ratio to std::map at each size, against that at the smallest.
  std::vector<std::size_t> searched;
  for (std::size_t n : sizesOf("FindKey"))
    if (PerRecord(reporter, "MapFind", n) > 0) searched.push_back(n);
  auto toMap = [&](std::size_t n) { return PerRecord(reporter, "FindKey", n) / PerRecord(reporter, "MapFind", n); };
  if (!searched.empty()) {
    std::printf("  %-40s", "FindKey of 1,000 random IDs / std::map");
    for (std::size_t n : searched) std::printf(" %9.2f", toMap(n));
    std::printf("\n");
    for (std::size_t n : searched) {
      const double ratio = toMap(n) / toMap(searched.front());
      missed += ratio > 1.5;
      std::printf("    at %-9zu FindKey %.0f ns, std::map %.0f ns a search; ratio / that at %zu %5.2f [<= 1.5] %s\n", n,
                  PerRecord(reporter, "FindKey", n), PerRecord(reporter, "MapFind", n), searched.front(), ratio,
                  ratio <= 1.5 ? "met" : "NOT met");
    }
  }
  if (memoryPerRecord.size() > 1) {
    double lo = 1e300, hi = 0;
    std::printf("  %-40s", "memory per record (bytes), log merged");
    for (const auto& [n, bytes] : memoryPerRecord) {
      lo = std::min(lo, bytes);
      hi = std::max(hi, bytes);
      std::printf(" %9.1f", bytes);
    }
    const double ratio = hi / lo;
    missed += ratio > 1.1;
    std::printf("   %5.2f [<= 1.1] %s  (payload %.1f bytes a record)\n", ratio, ratio <= 1.1 ? "met" : "NOT met",
                payloadPerRecord.begin()->second);
  }
  Forget(current);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("  peak resident memory: %.0f MiB\n", double(usage.ru_maxrss) / 1024);
  benchmark::Shutdown();
  return missed == 0 ? 0 : 1;
}
