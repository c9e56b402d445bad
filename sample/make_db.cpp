// Builds an SQLite database from SQL files: make_db OUTPUT SQL-FILE...
//
// The files run in the order given, in one transaction, into a new database
// beside OUTPUT that replaces OUTPUT only when every statement succeeded, so
// a failed build never leaves a half-filled database behind.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool ReadFile(const char* path, std::string& text) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return false;
  std::ostringstream buffer;
  buffer << stream.rdbuf();
  text = buffer.str();
  return true;
}

// Runs `sql`; prints the failure, prefixed with `where`, and answers false.
bool Execute(sqlite3* db, const std::string& sql, const std::string& where) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "make_db: %s: %s\n", where.c_str(), error ? error : sqlite3_errmsg(db));
  sqlite3_free(error);
  return false;
}

bool Build(const std::string& output, int count, char** sqlFiles) {
  sqlite3* db = nullptr;
  if (sqlite3_open(output.c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "make_db: %s: %s\n", output.c_str(), sqlite3_errmsg(db));
    sqlite3_close(db);
    return false;
  }
  bool ok = Execute(db, "BEGIN", output);
  for (int i = 0; ok && i < count; ++i) {
    std::string sql;
    if (!ReadFile(sqlFiles[i], sql)) {
      std::fprintf(stderr, "make_db: cannot read %s\n", sqlFiles[i]);
      ok = false;
    } else {
      ok = Execute(db, sql, sqlFiles[i]);
    }
  }
  ok = ok && Execute(db, "COMMIT", output);
  return sqlite3_close(db) == SQLITE_OK && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_db OUTPUT SQL-FILE...\n");
    return 2;
  }
  const std::filesystem::path output = argv[1];
  const std::filesystem::path temporary = output.string() + ".tmp";
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  if (!Build(temporary.string(), argc - 2, argv + 2)) {
    std::filesystem::remove(temporary, ignored);
    return 1;
  }
  std::error_code error;
  std::filesystem::rename(temporary, output, error);
  if (error) {
    std::fprintf(stderr, "make_db: %s: %s\n", output.c_str(), error.message().c_str());
    return 1;
  }
  return 0;
}
