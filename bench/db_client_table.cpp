// The client table engine on 1,000,000 records of (ID integer, CODE string
// of 10, NAME string of 60, D date-time), each operation measured beside its
// reference in the same run:
//   append and post with a unique index on ID  vs  SQLite in memory, same index, one transaction
//   FindKey of random IDs                        vs  std::map::find
//   a full scan reading every field              vs  a scan of a std::vector of structs
//   SaveToFile / LoadFromFile                    vs  writing / reading the payload bytes in one call
// and the memory per record beside the payload bytes. The ratios of the
// medians are printed at the end, each with its goal.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

#include "bench/million_records.h"
#include "bench/ratio.h"
#include "platform/db/client_dataset.h"
#include "platform/rtl/files.h"
#include "platform/rtl/streams.h"

namespace {

using namespace million_records;

void Fill(TClientDataSet& ds) {
  TField* id = ds.FieldByName("ID");
  TField* code = ds.FieldByName("CODE");
  TField* name = ds.FieldByName("NAME");
  TField* d = ds.FieldByName("D");
  for (const Record& r : Records()) {
    ds.Append();
    id->SetAsInteger(r.id);
    code->SetAsString(r.code);
    name->SetAsString(r.name);
    d->SetAsDateTime(r.d);
    ds.Post();
  }
}

// The table that the reading benchmarks share, with its changes merged as
// after a load from a provider.
TClientDataSet& SharedTable() {
  static ObjectPtr<TClientDataSet> table = [] {
    ObjectPtr<TClientDataSet> ds = NewTable();
    Fill(*ds);
    ds->MergeChangeLog();
    ds->SetIndexName("PK");
    return ds;
  }();
  return *table;
}

std::vector<std::int32_t> RandomIds(std::size_t n) {
  std::mt19937 rng(7);
  std::vector<std::int32_t> ids(n);
  for (auto& id : ids) id = std::int32_t(1 + rng() % kRecords);
  return ids;
}

std::string TempPath(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

std::size_t memoryBytesWithLog = 0;
std::size_t fileBytes = 0;

void BM_AppendPost_ClientTable(benchmark::State& state) {
  Records();
  for (auto _ : state) {
    ObjectPtr<TClientDataSet> ds = NewTable();
    Fill(*ds);
    memoryBytesWithLog = ds->MemoryBytes();
    state.PauseTiming();
    ds.reset();
    state.ResumeTiming();
  }
}

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

void BM_AppendPost_SQLiteReference(benchmark::State& state) {
  Records();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    Check(sqlite3_exec(db, "CREATE TABLE t(ID INTEGER, CODE TEXT, NAME TEXT, D REAL);"
                           "CREATE UNIQUE INDEX PK ON t(ID); BEGIN;", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &st, nullptr), db);
    for (const Record& r : Records()) {
      sqlite3_bind_int(st, 1, r.id);
      sqlite3_bind_text(st, 2, r.code.data(), int(r.code.size()), SQLITE_STATIC);
      sqlite3_bind_text(st, 3, r.name.data(), int(r.name.size()), SQLITE_STATIC);
      sqlite3_bind_double(st, 4, r.d);
      Check(sqlite3_step(st), db);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
}

void BM_FindKey_ClientTable(benchmark::State& state) {
  TClientDataSet& ds = SharedTable();
  std::vector<std::int32_t> ids = RandomIds(1 << 16);
  std::size_t i = 0, found = 0;
  for (auto _ : state) found += ds.FindKey({OleVariant(ids[i++ & 0xFFFF])});
  if (found != std::size_t(state.iterations())) state.SkipWithError("a key was not found");
}

void BM_FindKey_MapReference(benchmark::State& state) {
  static const std::map<std::int32_t, std::size_t> map = [] {
    std::map<std::int32_t, std::size_t> m;
    for (std::size_t i = 0; i < Records().size(); ++i) m.emplace(Records()[i].id, i);
    return m;
  }();
  std::vector<std::int32_t> ids = RandomIds(1 << 16);
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    auto it = map.find(ids[i++ & 0xFFFF]);
    found += it != map.end();
    benchmark::DoNotOptimize(it);
  }
  if (found != std::size_t(state.iterations())) state.SkipWithError("a key was not found");
}

void BM_Scan_ClientTable(benchmark::State& state) {
  TClientDataSet& ds = SharedTable();
  TField* id = ds.FieldByName("ID");
  TField* code = ds.FieldByName("CODE");
  TField* name = ds.FieldByName("NAME");
  TField* d = ds.FieldByName("D");
  for (auto _ : state) {
    double sum = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      std::int32_t i = id->AsInteger();
      String c = code->AsString();
      String n = name->AsString();
      double t = d->AsDateTime();
      sum += i + double(c.size()) + double(n.size()) + t;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_Scan_VectorReference(benchmark::State& state) {
  const std::vector<Record>& records = Records();
  for (auto _ : state) {
    double sum = 0;
    for (const Record& r : records) {
      std::int32_t i = r.id;
      String c = r.code;
      String n = r.name;
      double t = r.d;
      sum += i + double(c.size()) + double(n.size()) + t;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_SaveToFile_ClientTable(benchmark::State& state) {
  TClientDataSet& ds = SharedTable();
  std::string path = TempPath("qav_bench_table.qdp");
  for (auto _ : state) ds.SaveToFile(path);
  fileBytes = std::filesystem::file_size(path);
  state.counters["bytes"] = double(fileBytes);
}


// The payload written in one call, as durably as SaveToFile writes a table
// (a temporary file, synced, renamed over the old one).
void BM_SaveToFile_WriteReference(benchmark::State& state) {
  const std::string& payload = PayloadBuffer();
  std::string path = TempPath("qav_bench_payload.bin");
  for (auto _ : state)
    SaveFileAtomically(path, [&](TStream& file) { file.WriteBuffer(payload.data(), std::int64_t(payload.size())); });
  state.counters["bytes"] = double(payload.size());
}

void BM_LoadFromFile_ClientTable(benchmark::State& state) {
  std::string path = TempPath("qav_bench_table.qdp");
  SharedTable().SaveToFile(path);
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  for (auto _ : state) {
    ds->LoadFromFile(path);
    state.PauseTiming();
    ds->Close();
    state.ResumeTiming();
  }
}

// Reading the payload file into a buffer made for the read, as a load makes
// its table: the allocation and its page faults are part of the work.
void BM_LoadFromFile_ReadReference(benchmark::State& state) {
  std::string path = TempPath("qav_bench_payload.bin");
  {
    TFileStream file(path, fmCreate);
    file.WriteBuffer(PayloadBuffer().data(), std::int64_t(PayloadBuffer().size()));
  }
  for (auto _ : state) {
    TFileStream file(path, fmOpenRead);
    std::string bytes(std::size_t(file.Size()), '\0');
    file.ReadBuffer(bytes.data(), std::int64_t(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
}

// The stricter reference: the read alone, into a buffer already in memory.
void BM_LoadFromFile_ReadIntoReusedBufferReference(benchmark::State& state) {
  std::string path = TempPath("qav_bench_payload.bin");
  std::string bytes(PayloadBuffer().size(), '\0');
  for (auto _ : state) {
    TFileStream file(path, fmOpenRead);
    file.ReadBuffer(bytes.data(), std::int64_t(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
}

constexpr int kRepetitions = 5;

BENCHMARK(BM_AppendPost_ClientTable)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AppendPost_SQLiteReference)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindKey_ClientTable)->Repetitions(kRepetitions)->UseRealTime();
BENCHMARK(BM_FindKey_MapReference)->Repetitions(kRepetitions)->UseRealTime();
BENCHMARK(BM_Scan_ClientTable)->Iterations(3)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Scan_VectorReference)->Iterations(3)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveToFile_ClientTable)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveToFile_WriteReference)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadFromFile_ClientTable)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadFromFile_ReadReference)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadFromFile_ReadIntoReusedBufferReference)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qavbench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  struct Goal {
    const char* what;
    const char* subject;
    const char* reference;
    double limit;  // 0: shown for information
  };
  const Goal goals[] = {
      {"append and post, unique index on ID / SQLite", "BM_AppendPost_ClientTable", "BM_AppendPost_SQLiteReference", 1},
      {"FindKey of random IDs / std::map::find", "BM_FindKey_ClientTable", "BM_FindKey_MapReference", 3},
      {"full scan reading every field / vector scan", "BM_Scan_ClientTable", "BM_Scan_VectorReference", 1.5},
      {"SaveToFile / one-call durable write of the payload", "BM_SaveToFile_ClientTable", "BM_SaveToFile_WriteReference", 2},
      {"LoadFromFile / one-call read of the payload", "BM_LoadFromFile_ClientTable", "BM_LoadFromFile_ReadReference", 2},
      {"LoadFromFile / the same read into a reused buffer", "BM_LoadFromFile_ClientTable",
       "BM_LoadFromFile_ReadIntoReusedBufferReference", 0},
  };
  int missed = 0;
  std::printf("\nRatios of medians (goal in brackets):\n");
  for (const Goal& g : goals) {
    auto s = reporter.medians.find(g.subject), r = reporter.medians.find(g.reference);
    if (s == reporter.medians.end() || r == reporter.medians.end()) continue;
    double ratio = s->second / r->second;
    missed += g.limit > 0 && ratio > g.limit;
    if (g.limit > 0)
      std::printf("  %-50s %6.2f  [<= %.1f] %s\n", g.what, ratio, g.limit, ratio <= g.limit ? "met" : "NOT MET");
    else
      std::printf("  %-50s %6.2f  (for information)\n", g.what, ratio);
    std::printf("    %-48s %s\n    %-48s %s\n", g.subject, qavbench::SpreadText(reporter, g.subject).c_str(), g.reference,
                qavbench::SpreadText(reporter, g.reference).c_str());
  }
  if (fileBytes) {
    double ratio = double(fileBytes) / double(PayloadBytes());
    std::printf("  %-50s %6.2f  [<= 1.1] %s  (%zu bytes)\n", "table file bytes / payload bytes", ratio,
                ratio <= 1.1 ? "met" : "NOT MET", fileBytes);
    missed += ratio > 1.1;
  }
  if (reporter.medians.count("BM_FindKey_ClientTable") || memoryBytesWithLog) {
    double payload = double(PayloadBytes()) / kRecords;
    double merged = double(SharedTable().MemoryBytes()) / kRecords;
    missed += merged / payload > 1.4;
    std::printf("  %-50s %6.2f  [<= 1.4] %s  (%.1f bytes per record, payload %.1f)\n",
                "memory per record / payload, change log merged", merged / payload, merged / payload <= 1.4 ? "met" : "NOT MET",
                merged, payload);
    if (memoryBytesWithLog) {
      double logged = double(memoryBytesWithLog) / kRecords;
      missed += logged / payload > 2;
      std::printf("  %-50s %6.2f  [<= 2] %s  (%.1f bytes per record)\n", "memory per record / payload, every insert logged",
                  logged / payload, logged / payload <= 2 ? "met" : "NOT MET", logged);
    }
  }
  benchmark::Shutdown();
  return missed == 0 ? 0 : 1;
}
