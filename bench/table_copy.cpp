// A table's bulk copy, file save and file load, each beside its reference in
// the same run:
//   - CopyFrom of 100,000 records from an open table of the host into
//     another (the copy applied through the host at the end of the bulk)
//     beside the same copy by hand with SQLite: the source rows stepped
//     through, each inserted with one prepared statement, in one
//     transaction; the same with the source's fetch through the host timed
//     too is reported beside;
//   - SaveToFileName of 1,000,000 records beside one write of their payload
//     into a temporary file that is synced and renamed over the old one (and
//     the folder synced), as the save does;
//   - LoadFromFileName of that file beside one read of the payload file into
//     a buffer made for the read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "bench/hostdb_store.h"
#include "bench/million_records.h"
#include "bench/ratio.h"
#include "data/QAVAlias.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/streams.h"
#include "table/cdsTable.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace hostdb_bench;
using namespace million_records;

constexpr int kCopied = 100'000;

// The store with the goods and an empty copy table, served by a host; the
// source and the copy are tables through an alias bound to it.
struct CopyStore {
  StoreFile file{"qav-bench-copy"};
  HostStore host{file.Path(), {u"goods", u"goods_copy"}};
  ObjectPtr<TQAVAlias> alias = MakeObject<TQAVAlias>(nullptr);

  CopyStore() {
    RawStore raw(file.Path());
    raw.InsertGoods("goods", MakeGoods(1, kCopied));
    alias->SetDatabasename("Store");
    alias->SetServerGUID(GUIDToString(host.ServerGUID()));
    alias->SetServer(host.Server2().get());
  }
  ObjectPtr<TcdsTable> Table(const char* name) {
    ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
    table->SetRemoteServer(alias.get());
    table->SetProviderName(String("prv_") + name);
    table->SetTableName(name);
    table->Indexes()->Add("ID");
    return table;
  }
};

// CopyFrom takes an open source; with `timeOpen` the source's fetch through
// the host is timed too.
void CopyThroughTheHost(benchmark::State& state, bool timeOpen) {
  CopyStore store;
  for (auto _ : state) {
    state.PauseTiming();
    store.host.Execute("DELETE FROM goods_copy");
    ObjectPtr<TcdsTable> source = store.Table("goods");
    ObjectPtr<TcdsTable> copy = store.Table("goods_copy");
    if (!timeOpen) source->Open();
    state.ResumeTiming();
    source->Open();
    copy->CopyFrom(source.get(), {}, {}, false, nullptr);
    if (copy->AppliedRecords() != kCopied) state.SkipWithError("the copy was not applied whole");
  }
}

void BM_CopyFrom_ThroughTheHost(benchmark::State& state) { CopyThroughTheHost(state, false); }

void BM_CopyFrom_SourceOpenedToo(benchmark::State& state) { CopyThroughTheHost(state, true); }

void Step(sqlite3* db, sqlite3_stmt* stmt, int wanted) {
  if (sqlite3_step(stmt) != wanted) throw std::runtime_error(sqlite3_errmsg(db));
}

void BM_CopyFrom_RawSqliteReference(benchmark::State& state) {
  StoreFile file("qav-bench-copy-raw");
  RawStore raw(file.Path());
  raw.CreateGoodsTable("goods");
  raw.CreateGoodsTable("goods_copy");
  raw.InsertGoods("goods", MakeGoods(1, kCopied));
  for (auto _ : state) {
    state.PauseTiming();
    raw.Exec("DELETE FROM goods_copy");
    state.ResumeTiming();
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(raw.Handle(), "SELECT ID, CODE, NAME, PRICE, QTY FROM goods", -1, &select, nullptr);
    sqlite3_prepare_v2(raw.Handle(), "INSERT INTO goods_copy VALUES (?1, ?2, ?3, ?4, ?5)", -1, &insert, nullptr);
    raw.Exec("BEGIN");
    int copied = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      for (int column = 0; column < 5; ++column) sqlite3_bind_value(insert, column + 1, sqlite3_column_value(select, column));
      Step(raw.Handle(), insert, SQLITE_DONE);
      sqlite3_reset(insert);
      ++copied;
    }
    raw.Exec("COMMIT");
    sqlite3_finalize(select);
    sqlite3_finalize(insert);
    if (copied != kCopied) state.SkipWithError("rows were missed");
  }
}

// The saved table: (ID integer, CODE string of 10, NAME string of 60, D
// date-time), its records applied as after a load from the host.
TcdsTable& SavedTable() {
  static ObjectPtr<TcdsTable> table = [] {
    ObjectPtr<TcdsTable> t = MakeObject<TcdsTable>(nullptr);
    t->FieldDefs().Add("ID", ftInteger);
    t->FieldDefs().Add("CODE", ftString, 10);
    t->FieldDefs().Add("NAME", ftString, 60);
    t->FieldDefs().Add("D", ftDateTime);
    t->CreateDataSet();
    TField* id = t->FieldByName("ID");
    TField* code = t->FieldByName("CODE");
    TField* name = t->FieldByName("NAME");
    TField* d = t->FieldByName("D");
    for (const Record& r : Records()) {
      t->Append();
      id->SetAsInteger(r.id);
      code->SetAsString(r.code);
      name->SetAsString(r.name);
      d->SetAsDateTime(r.d);
      t->Post();
    }
    t->MergeChangeLog();
    return t;
  }();
  return *table;
}

const ScratchDir& Folder() {
  static const ScratchDir folder;
  return folder;
}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// The payload written as a save writes a file: beside it, synced, renamed
// over it, the folder synced.
void WritePayloadDurably(const std::string& path) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0, "open");
  const std::string& payload = PayloadBuffer();
  Check(::write(fd, payload.data(), payload.size()) == ssize_t(payload.size()), "write");
  Check(::fsync(fd) == 0, "fsync");
  ::close(fd);
  Check(::rename(temporary.c_str(), path.c_str()) == 0, "rename");
  const int dir = ::open(Folder().Name().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Check(dir >= 0 && ::fsync(dir) == 0, "fsync of the folder");
  ::close(dir);
}

void BM_SaveToFileName_Table(benchmark::State& state) {
  TcdsTable& table = SavedTable();
  const String path = Folder() / "table.cds";
  for (auto _ : state) table.SaveToFileName(path);
  state.counters["bytes"] = double(std::filesystem::file_size(path));
}

void BM_SaveToFileName_DurableWriteReference(benchmark::State& state) {
  PayloadBuffer();
  const std::string path = Folder() / "payload.bin";
  for (auto _ : state) WritePayloadDurably(path);
  state.counters["bytes"] = double(PayloadBuffer().size());
}

void BM_LoadFromFileName_Table(benchmark::State& state) {
  const String path = Folder() / "table.cds";
  SavedTable().SaveToFileName(path);
  for (auto _ : state) {
    ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
    table->LoadFromFileName(path, false, nullptr, nullptr);
    if (table->RecordCount() != kRecords) state.SkipWithError("records were lost");
    state.PauseTiming();
    table.reset();
    state.ResumeTiming();
  }
}

void BM_LoadFromFileName_ReadReference(benchmark::State& state) {
  const std::string path = Folder() / "payload.bin";
  WritePayloadDurably(path);
  for (auto _ : state) {
    TFileStream file(path, fmOpenRead);
    std::string bytes(std::size_t(file.Size()), '\0');
    file.ReadBuffer(bytes.data(), std::int64_t(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
}

BENCHMARK(BM_CopyFrom_ThroughTheHost)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFrom_SourceOpenedToo)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFrom_RawSqliteReference)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveToFileName_Table)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveToFileName_DurableWriteReference)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadFromFileName_Table)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadFromFileName_ReadReference)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return qavbench::RunWithRatios(
      argc, argv,
      {{"BM_CopyFrom_ThroughTheHost", "BM_CopyFrom_RawSqliteReference", 3},
       {"BM_CopyFrom_SourceOpenedToo", "BM_CopyFrom_RawSqliteReference", qavbench::kReportedOnly},
       {"BM_SaveToFileName_Table", "BM_SaveToFileName_DurableWriteReference", 3},
       {"BM_LoadFromFileName_Table", "BM_LoadFromFileName_ReadReference", 3}});
}
