// Word search on the full-size notes database (scripts/make-fullsize-db):
// the host's search of a two-word query on an open index, against the same
// MATCH query with the same tokenizer run straight on the index's
// connection; and, beside them, a whole `qavhost search` run (a new
// process that opens the index it finds in the cache).
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "bench/ratio.h"
#include "host/notes/notes_search.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr const char* kQuery = "лошади живые";

String CacheFolder() {
  static const ScratchDir folder;
  static const bool set = setenv("XDG_CACHE_HOME", folder.Name().c_str(), 1) == 0;
  if (!set) std::abort();
  return folder.Name();
}

NotesSearchIndex& Index() {
  static NotesSearchIndex index(QAV_FULLSIZE_DIR "/vorn.db3", CacheFolder() + "/qavhost");
  return index;
}

void BM_HostSearch(benchmark::State& state) {
  NotesSearchIndex& index = Index();
  for (auto _ : state) {
    auto hits = index.Search(kQuery, 20);
    if (hits.empty()) state.SkipWithError("no hits");
    benchmark::DoNotOptimize(hits.data());
  }
}

void BM_MatchQueryDirect(benchmark::State& state) {
  NotesSearchIndex& index = Index();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(index.Handle(), NotesSearchIndex::kSearchSql, -1, &stmt, nullptr) != SQLITE_OK)
    return state.SkipWithError("prepare failed");
  const String expression = MatchExpression(kQuery);
  for (auto _ : state) {
    sqlite3_bind_text(stmt, 1, expression.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, "[", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, "]", -1, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 4, 20);
    sqlite3_bind_text(stmt, 5, "", -1, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 6, 0);
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int column = 0; column < 6; ++column) benchmark::DoNotOptimize(sqlite3_column_text(stmt, column));
      ++rows;
    }
    if (rows == 0) state.SkipWithError("no rows");
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
}

void BM_QavhostSearchRun(benchmark::State& state) {
  Index();  // the index is built before the runs are timed
  const String program = QAV_BIN_DIR "/qavhost";
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("search"),
                  const_cast<char*>("--module"), const_cast<char*>(QAV_FULLSIZE_DIR), const_cast<char*>("лошади"),
                  const_cast<char*>("живые"), nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("qavhost search failed");
  }
  posix_spawn_file_actions_destroy(&files);
}

BENCHMARK(BM_MatchQueryDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QavhostSearchRun)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return qavbench::RunWithRatios(argc, argv, {{"BM_HostSearch", "BM_MatchQueryDirect", 1.3}});
}
