// The private PostgreSQL server that scripts/with-postgres.sh starts beside
// the tests (scripts/test.sh runs CTest through it): a database of a test's
// own on it, plain libpq access to look at what the host did, and the means
// to stop and start the server. A test that cannot reach the server fails.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/rtl/text_types.h"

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

// Stops ("stop") or starts ("start") the server, and waits until it has.
inline void ControlServer(const char* what) {
  const char* ctl = std::getenv("QAV_PG_CTL");
  if (!ctl || !*ctl) throw std::runtime_error("QAV_PG_CTL is not set: run the tests through scripts/with-postgres.sh");
  if (std::system((String(ctl) + " " + what).c_str()) != 0)
    throw std::runtime_error(String("The private PostgreSQL server did not ") + what);
}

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
  ScratchDatabase() : server_(ServerConninfo()) {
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
