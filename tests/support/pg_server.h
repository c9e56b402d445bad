// The private PostgreSQL server that scripts/with-postgres.sh starts beside
// the tests (scripts/test.sh runs CTest through it): a database of a test's
// own on it, plain libpq access to look at what the host did, and a server
// of a test's own that it may stop and start. A test that cannot reach the server fails.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/rtl/text_types.h"
#include "tests/support/scratch_dir.h"

namespace pg_test {

// The server's connection string (of its "postgres" database).
inline String ServerConninfo() {
  const char* conninfo = std::getenv("QAV_PG_CONNINFO");
  if (!conninfo || !*conninfo)
    throw std::runtime_error(
        "No PostgreSQL server for the tests: QAV_PG_CONNINFO is not set. Run them through scripts/with-postgres.sh "
        "(scripts/test.sh does), e.g. scripts/with-postgres.sh ctest --test-dir build-san");
  return conninfo;
}

// A private server of the test's own, for a test that stops and starts it
// (the shared one serves tests that run at the same time): the same
// scripts/with-postgres.sh, running a command that waits until the server
// is no longer needed.
class OwnServer {
 public:
  OwnServer() {
    const String ready = dir_ / "server", done = dir_ / "done";
    const String script = String(QAV_SOURCE_DIR) + "/scripts/with-postgres.sh";
    const String wait = "printf '%s\\n%s\\n' \"$QAV_PG_CONNINFO\" \"$QAV_PG_CTL\" > " + ready +
                        ".tmp && mv " + ready + ".tmp " + ready + " && while [ ! -e " + done +
                        " ]; do sleep 0.1; done";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/bin/bash", "bash", script.c_str(), "bash", "-c", wait.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 600 && !std::filesystem::exists(ready); ++i) ::usleep(100000);
    std::ifstream in(ready);
    if (!std::getline(in, conninfo_) || !std::getline(in, ctl_))
      throw std::runtime_error("The test's own PostgreSQL server did not start");
  }
  ~OwnServer() {
    std::ofstream(dir_ / "done") << "";
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;

  const String& Conninfo() const { return conninfo_; }
  // Stops ("stop") or starts ("start") the server, and waits until it has.
  void Control(const char* what) const {
    if (std::system((ctl_ + " " + what).c_str()) != 0)
      throw std::runtime_error(String("The test's own PostgreSQL server did not ") + what);
  }

 private:
  ScratchDir dir_;
  pid_t pid_ = -1;
  String conninfo_, ctl_;
};

// Plain libpq, beside the host, to set up databases and look into them.
class RawPg {
 public:
  explicit RawPg(const String& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK)
      throw std::runtime_error("Cannot reach the tests' PostgreSQL server (" + conninfo + "): " + PQerrorMessage(conn_));
  }
  ~RawPg() { PQfinish(conn_); }
  RawPg(const RawPg&) = delete;
  RawPg& operator=(const RawPg&) = delete;

  PGconn* Handle() const { return conn_; }
  void Exec(const String& sql) {
    PGresult* result = PQexec(conn_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQresultErrorMessage(result) << sql;
    PQclear(result);
  }
  // The rows of a query, each its columns as text ("NULL" for NULL), with
  // one text bound to ?1 (written so, or $1) when given.
  std::vector<std::vector<String>> Rows(String sql, const String* param = nullptr) {
    for (std::size_t at; (at = sql.find("?1")) != String::npos;) sql.replace(at, 2, "$1");
    const char* values[] = {param ? param->c_str() : nullptr};
    PGresult* result = PQexecParams(conn_, sql.c_str(), param ? 1 : 0, nullptr, values, nullptr, nullptr, 0);
    EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQresultErrorMessage(result) << sql;
    std::vector<std::vector<String>> rows;
    for (int r = 0; r < PQntuples(result); ++r) {
      std::vector<String>& row = rows.emplace_back();
      for (int c = 0; c < PQnfields(result); ++c)
        row.emplace_back(PQgetisnull(result, r, c) ? "NULL" : PQgetvalue(result, r, c));
    }
    PQclear(result);
    return rows;
  }
  String Value(const String& sql, const String* param = nullptr) {
    const auto rows = Rows(sql, param);
    return rows.empty() || rows[0].empty() ? String("(no row)") : rows[0][0];
  }

 private:
  PGconn* conn_;
};

// A database of the test's own on the server, dropped when it goes.
class ScratchDatabase {
 public:
  explicit ScratchDatabase(String server = ServerConninfo()) : server_(std::move(server)) {
    static std::atomic<unsigned> counter{0};
    name_ = "qav_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    RawPg(server_).Exec("CREATE DATABASE " + name_);
  }
  ~ScratchDatabase() {
    try {
      RawPg(server_).Exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const std::exception&) {
      // The server is gone, and the database with it.
    }
  }
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  const String& Name() const { return name_; }
  String Conninfo() const { return server_ + " dbname=" + name_; }

 private:
  String server_;
  String name_;
};

}  // namespace pg_test
