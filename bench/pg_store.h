// The store of the PostgreSQL benchmarks: a database of their own on the
// private server that scripts/with-postgres.sh starts (scripts/bench.sh runs
// the benchmarks through it), with the goods table of hostdb_store.h, and
// plain libpq for the references and for setting up.
#pragma once

#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <stdexcept>

#include "bench/hostdb_store.h"

namespace hostdb_bench {

// Plain libpq on one database.
class RawPg {
 public:
  explicit RawPg(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(std::string("libpq: ") + PQerrorMessage(conn_));
  }
  ~RawPg() { PQfinish(conn_); }
  RawPg(const RawPg&) = delete;
  RawPg& operator=(const RawPg&) = delete;
  PGconn* Handle() const { return conn_; }

  void Exec(const std::string& sql) {
    PGresult* result = PQexec(conn_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    const std::string why = PQresultErrorMessage(result);
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw std::runtime_error(why + sql);
  }
  void CreateGoodsTable(const std::string& table) {
    Exec("CREATE TABLE " + table +
         " (id bigint PRIMARY KEY, code varchar(10), name varchar(60), price double precision, qty bigint)");
  }
  // Inserts the goods into `table` in one transaction with a prepared
  // statement: the reference way of writing rows.
  void InsertGoods(const std::string& table, const std::vector<Good>& goods) {
    Exec("BEGIN");
    PQclear(PQprepare(conn_, "insert_goods", ("INSERT INTO " + table + " VALUES ($1, $2, $3, $4, $5)").c_str(), 5,
                      nullptr));
    for (const Good& g : goods) {
      const std::string id = std::to_string(g.id), price = Number(g.price), qty = std::to_string(g.qty);
      const char* values[] = {id.c_str(), g.code.c_str(), g.name.c_str(), price.c_str(), qty.c_str()};
      PGresult* result = PQexecPrepared(conn_, "insert_goods", 5, values, nullptr, nullptr, 0);
      const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
      PQclear(result);
      if (!ok) throw std::runtime_error(PQerrorMessage(conn_));
    }
    Exec("DEALLOCATE insert_goods");
    Exec("COMMIT");
  }
  // The goods of `table` read into a vector of structs: the reference way of
  // reading rows into memory.
  std::vector<Good> ReadGoods(const std::string& table) {
    PGresult* result = PQexec(conn_, ("SELECT id, code, name, price, qty FROM " + table + " ORDER BY id").c_str());
    std::vector<Good> goods;
    const int rows = PQntuples(result);
    goods.reserve(std::size_t(rows));
    auto integer = [&](int row, int column) {
      std::int64_t v = 0;
      const char* text = PQgetvalue(result, row, column);
      std::from_chars(text, text + PQgetlength(result, row, column), v);
      return v;
    };
    for (int r = 0; r < rows; ++r) {
      double price = 0;
      const char* text = PQgetvalue(result, r, 3);
      std::from_chars(text, text + PQgetlength(result, r, 3), price);
      goods.push_back({integer(r, 0), std::string(PQgetvalue(result, r, 1), std::size_t(PQgetlength(result, r, 1))),
                       std::string(PQgetvalue(result, r, 2), std::size_t(PQgetlength(result, r, 2))), price,
                       integer(r, 4)});
    }
    PQclear(result);
    return goods;
  }

 private:
  static std::string Number(double value) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
  }
  PGconn* conn_;
};

// A database of the benchmark's own on the private server, dropped at the end.
class PgStore {
 public:
  explicit PgStore(const std::string& name) {
    const char* server = std::getenv("QAV_PG_CONNINFO");
    if (!server || !*server)
      throw std::runtime_error("QAV_PG_CONNINFO is not set: run the benchmark through scripts/with-postgres.sh");
    server_ = server;
    name_ = name + "_" + std::to_string(getpid());
    RawPg(server_).Exec("CREATE DATABASE " + name_);
  }
  ~PgStore() {
    try {
      RawPg(server_).Exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const std::exception&) {
      // The server is gone, and the database with it.
    }
  }
  PgStore(const PgStore&) = delete;
  PgStore& operator=(const PgStore&) = delete;
  std::string Conninfo() const { return server_ + " dbname=" + name_; }

 private:
  std::string server_, name_;
};

}  // namespace hostdb_bench
