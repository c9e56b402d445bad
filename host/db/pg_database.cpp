// The PostgreSQL engine's connection and statements (host/db/pg_database.h):
// connecting and connecting again, the server's errors as the engine's
// codes, prepared statements and the replay that undoes a failed one alone
// inside a transaction, the caller's SQL with its markers translated
// (host/db/pg_markers.h), and the commit whose answer may be lost. Its types
// and values are in pg_types.cpp, its cursors in pg_cursor.cpp, its tables
// in pg_schema.cpp.
#include "host/db/pg_database.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/db/pg_markers.h"
#include "host/db/pg_types.h"

using pg::Bind;
using pg::FirstLine;
using pg::Parameters;
using pg::Result;

namespace {

// The code that stands for a server's error (db_engine.h).
int CodeOf(const PGresult* result) {
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  const std::string_view s = state ? state : "";
  if (s == "23505") {
    const char* constraint = PQresultErrorField(result, PG_DIAG_CONSTRAINT_NAME);
    const std::string_view c = constraint ? constraint : "";
    return c.ends_with("_pkey") ? SQLITE_CONSTRAINT_PRIMARYKEY : SQLITE_CONSTRAINT_UNIQUE;
  }
  if (s == "23502") return SQLITE_CONSTRAINT_NOTNULL;
  if (s == "23503") return SQLITE_CONSTRAINT_FOREIGNKEY;
  if (s == "23514") return SQLITE_CONSTRAINT_CHECK;
  if (s.starts_with("23")) return SQLITE_CONSTRAINT;
  if (s == "25006") return SQLITE_READONLY;
  if (s.starts_with("22")) return SQLITE_MISMATCH;
  if (s.starts_with("08")) return SQLITE_IOERR;
  if (s == "40001" || s == "40P01" || s == "55P03") return SQLITE_BUSY;
  return SQLITE_ERROR;
}

class PgCommand;

}  // namespace

// The statements run since the transaction's replay savepoint, each with
// its values and the rows it changed.
struct PgDatabase::Replay {
  struct Statement {
    PgCommand* command;
    Parameters parameters;
    std::int64_t changed;
  };
  bool point = false;  // the savepoint "qav_replay" is set
  std::vector<Statement> statements;
};

namespace {

class PgCommand : public DbCommand {
 public:
  PgCommand(PgDatabase& db, String sql) : db_(db), sql_(std::move(sql)) {
    static std::atomic<unsigned> counter{0};
    name_ = "qav_statement_" + std::to_string(++counter);
  }

  // From now on a run after which another statement fails is not run again.
  void RunOnce() { replayable_ = false; }

  std::int64_t Run(std::span<const BoundValue> values, std::optional<std::int64_t>* first) override {
    PGconn* conn = db_.Connected();
    Parameters parameters = Bind(values);
    Result result(nullptr, &PQclear);
    if (!db_.InTransaction()) {
      // On its own, a failed statement spoils nothing.
      Prepare(conn);
      result.reset(db_.Check(Exec(conn, parameters)));
    } else if (replayable_) {
      result = Replayed(conn, std::move(parameters));
    } else {
      result = Guarded(conn, parameters);
    }
    if (first && PQntuples(result.get()) > 0 && !PQgetisnull(result.get(), 0, 0))
      *first = std::strtoll(PQgetvalue(result.get(), 0, 0), nullptr, 10);
    return Changed(result.get());
  }

  PGresult* Exec(PGconn* conn, Parameters& parameters) {
    return PQexecPrepared(conn, name_.c_str(), parameters.Count(), parameters.Values(), parameters.Lengths(),
                          parameters.Formats(), 0);
  }
  static std::int64_t Changed(const PGresult* result) {
    const char* tuples = result ? PQcmdTuples(const_cast<PGresult*>(result)) : "";
    return *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
  }

 private:
  void Prepare(PGconn* conn) {
    if (prepared_ == db_.Generation()) return;
    PQclear(db_.Check(PQprepare(conn, name_.c_str(), sql_.c_str(), 0, nullptr)));
    prepared_ = db_.Generation();
  }

  // Inside a transaction a failed statement spoils it on PostgreSQL. The
  // statements since the last failure (or the first of the transaction) run
  // after one savepoint; when one fails, the transaction goes back to that
  // savepoint and the others run again, so that the failure undoes only
  // itself and the statements that succeeded pay for no savepoint each.
  Result Replayed(PGconn* conn, Parameters parameters) {
    PgDatabase::Replay& replay = db_.ReplayLog();
    if (!replay.point) {
      PQclear(db_.Check(PQexec(conn, "SAVEPOINT qav_replay")));
      replay.point = true;
    }
    PGresult* result = nullptr;
    if (prepared_ != db_.Generation()) {
      result = PQprepare(conn, name_.c_str(), sql_.c_str(), 0, nullptr);
      if (PQresultStatus(result) == PGRES_COMMAND_OK) {
        PQclear(result);
        result = nullptr;
        prepared_ = db_.Generation();
      }
    }
    if (!result) result = Exec(conn, parameters);
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      replay.statements.push_back({this, std::move(parameters), Changed(result)});
      return Result(result, &PQclear);
    }
    Result failed(result, &PQclear);
    if (PQstatus(conn) == CONNECTION_OK) db_.Recover();
    db_.Check(failed.release());
    return Result(nullptr, &PQclear);
  }

  // A statement that may not run again (Rerun::kOnce) runs in a savepoint of its own, sent with it in one round trip (a
  // pipeline), and undone alone when it fails.
  Result Guarded(PGconn* conn, Parameters& parameters) {
    const bool prepare = prepared_ != db_.Generation();
    if (PQenterPipelineMode(conn) != 1) db_.Check(nullptr);
    static const char kSavepoint[] = "SAVEPOINT qav_statement";
    static const char kRelease[] = "RELEASE SAVEPOINT qav_statement";
    int queries = 0;
    bool sent = PQsendQueryParams(conn, kSavepoint, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    ++queries;
    if (prepare) {
      sent = sent && PQsendPrepare(conn, name_.c_str(), sql_.c_str(), 0, nullptr) == 1;
      ++queries;
    }
    sent = sent && PQsendQueryPrepared(conn, name_.c_str(), parameters.Count(), parameters.Values(),
                                       parameters.Lengths(), parameters.Formats(), 0) == 1;
    sent = sent && PQsendQueryParams(conn, kRelease, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    queries += 2;
    sent = sent && PQpipelineSync(conn) == 1;
    // The results of each query, then the end of the pipeline.
    Result failed(nullptr, &PQclear), answer(nullptr, &PQclear);
    for (int q = 0; sent && q < queries; ++q) {
      while (PGresult* r = PQgetResult(conn)) {
        Result kept(r, &PQclear);
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_FATAL_ERROR && !failed) failed = std::move(kept);
        else if (q == queries - 2 && status != PGRES_PIPELINE_ABORTED) answer = std::move(kept);
      }
      if (PQstatus(conn) != CONNECTION_OK) break;
    }
    if (sent && PQstatus(conn) == CONNECTION_OK) PQclear(PQgetResult(conn));  // the sync
    PQexitPipelineMode(conn);
    if (!sent || PQstatus(conn) != CONNECTION_OK) db_.Check(nullptr);
    if (failed) {
      PQclear(db_.Check(PQexec(conn, "ROLLBACK TO SAVEPOINT qav_statement; RELEASE SAVEPOINT qav_statement")));
      db_.Check(failed.release());
    }
    prepared_ = db_.Generation();
    return answer;
  }

  PgDatabase& db_;
  String sql_;
  bool replayable_ = true;
  String name_;
  unsigned prepared_ = 0;  // the connection it was prepared on
};

}  // namespace

PgDatabase::PgDatabase(String name, String conninfo, bool readOnly)
    : where_(Describe(name, conninfo)), conninfo_(std::move(conninfo)), readOnly_(readOnly),
      replay_(std::make_unique<Replay>()) {
  Connect();
}

PgDatabase::~PgDatabase() { PQfinish(conn_); }

PgDatabase::Replay& PgDatabase::ReplayLog() { return *replay_; }

void PgDatabase::ForgetReplay() {
  replay_->point = false;
  replay_->statements.clear();
}

void PgDatabase::Recover() {
  auto ran = [](PGresult* result, std::int64_t changed = -1) {
    const ExecStatusType status = PQresultStatus(result);
    const bool good = (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) &&
                      (changed < 0 || PgCommand::Changed(result) == changed);
    PQclear(result);
    return good;
  };
  bool good = ran(PQexec(conn_, "ROLLBACK TO SAVEPOINT qav_replay"));
  for (Replay::Statement& statement : replay_->statements) {
    if (!good) break;
    // A statement that changes other rows than it did (another session
    // committed meanwhile) cannot stand for what was reported applied.
    good = ran(statement.command->Exec(conn_, statement.parameters), statement.changed);
  }
  if (good) good = ran(PQexec(conn_, "RELEASE SAVEPOINT qav_replay; SAVEPOINT qav_replay"));
  replay_->statements.clear();
  if (good) return;
  // The transaction cannot be put back as it was: it ends, undone, so that
  // nothing is reported applied that is not.
  PQclear(PQexec(conn_, "ROLLBACK"));
  replay_->point = false;
}

String PgDatabase::ShownSettings(const String& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (!options) {
    PQfreemem(error);
    return "a connection string that cannot be read";
  }
  String shown;
  for (const PQconninfoOption* o = options; o->keyword; ++o) {
    if (!o->val || !*o->val || std::strcmp(o->keyword, "password") == 0) continue;
    shown += (shown.empty() ? "" : " ") + String(o->keyword) + "=" + o->val;
  }
  PQconninfoFree(options);
  return shown;
}

String PgDatabase::Describe(const String& name, const String& conninfo) {
  return name + " (" + ShownSettings(conninfo) + ")";
}

void PgDatabase::Connect() {
  PQfinish(conn_);
  conn_ = PQconnectdb(conninfo_.c_str());
  if (PQstatus(conn_) != CONNECTION_OK) {
    const String why = FirstLine(PQerrorMessage(conn_));
    PQfinish(conn_);
    conn_ = nullptr;
    throw EEngineError("Cannot open the database " + where_ + ": " + why, SQLITE_CANTOPEN);
  }
  ++generation_;
  ForgetReplay();
  PQsetClientEncoding(conn_, "UTF8");
  String settings = "SET DateStyle = 'ISO, YMD'; SET IntervalStyle = 'iso_8601'; SET client_min_messages = 'warning'";
  if (readOnly_) settings += "; SET default_transaction_read_only = on";
  PQclear(Check(PQexec(conn_, settings.c_str())));
  const std::scoped_lock lock(closingLock_);
  closing_.clear();
}

void PgDatabase::Unreachable(const String& why) {
  throw EEngineError("The database " + where_ + " cannot be reached: " + why, SQLITE_IOERR);
}

pg_conn* PgDatabase::Connected() {
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    try {
      Connect();
    } catch (const EEngineError& e) {
      Unreachable(e.Message().substr(e.Message().rfind(": ") + 2));
    }
  }
  // Outside a transaction only: a cursor that a rollback took already
  // would make CLOSE fail, and spoil the transaction it ran in.
  if (PQtransactionStatus(conn_) == PQTRANS_IDLE) {
    std::vector<String> closing;
    {
      const std::scoped_lock lock(closingLock_);
      closing.swap(closing_);
    }
    for (const String& cursor : closing) PQclear(PQexec(conn_, ("CLOSE " + cursor).c_str()));
  }
  return conn_;
}

void PgDatabase::CloseLater(String cursor) {
  const std::scoped_lock lock(closingLock_);
  closing_.push_back(std::move(cursor));
}

PGresult* PgDatabase::Check(PGresult* result) {
  const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) return result;
  const Result failed(result, &PQclear);
  if (!result || PQstatus(conn_) != CONNECTION_OK) Unreachable(FirstLine(PQerrorMessage(conn_)));
  String message = FirstLine(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
  if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL)) message += " (" + FirstLine(detail) + ")";
  const int code = CodeOf(result);
  if (code == SQLITE_READONLY) message = "The database " + where_ + " is open read-only: " + message;
  throw EEngineError(message, code);
}

void PgDatabase::Execute(std::string_view sql) {
  // Statements of the caller's (savepoints, transactions) end what a replay could go back to.
  ForgetReplay();
  PQclear(Check(PQexec(Connected(), String(sql).c_str())));
}

std::int64_t PgDatabase::ExecuteWithParams(std::string_view sql, std::span<const SqlParam> params) {
  ForgetReplay();
  std::int64_t changed = 0;
  for (const TranslatedStatement& statement : TranslateMarkers(sql, params)) {
    Parameters parameters;
    for (const SqlParam* p : statement.params) parameters.Add(RowValue(p->value), p->type);
    const Result result(Check(PQexecParams(Connected(), statement.sql.c_str(), parameters.Count(), nullptr,
                                           parameters.Values(), parameters.Lengths(), parameters.Formats(), 0)),
                        &PQclear);
    const std::string_view command = PQcmdStatus(result.get());
    if (command.starts_with("INSERT") || command.starts_with("UPDATE") || command.starts_with("DELETE") ||
        command.starts_with("MERGE"))
      changed += std::strtoll(PQcmdTuples(result.get()), nullptr, 10);
  }
  return changed;
}

bool PgDatabase::InTransaction() const {
  if (!conn_) return false;
  const PGTransactionStatusType status = PQtransactionStatus(conn_);
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

void PgDatabase::Commit() {
  ForgetReplay();
  PGconn* conn = Connected();
  // The transaction's id, read before it ends: the outcome of a commit
  // whose answer is lost can be asked by it. A transaction that wrote
  // nothing has none, and nothing to lose.
  const bool spoilt = PQtransactionStatus(conn) == PQTRANS_INERROR;
  String xid;
  if (!spoilt) {
    const Result id(Check(PQexec(conn, "SELECT pg_current_xact_id_if_assigned()")), &PQclear);
    if (PQntuples(id.get()) == 1 && !PQgetisnull(id.get(), 0, 0)) xid = PQgetvalue(id.get(), 0, 0);
  }
  Result result(PQexec(conn, "COMMIT"), &PQclear);
  if (PQresultStatus(result.get()) == PGRES_COMMAND_OK) {
    // A transaction that a failed statement spoilt answers COMMIT with ROLLBACK.
    if (std::string_view(PQcmdStatus(result.get())) != "ROLLBACK") return;
    throw ENotCommitted(where_, "a statement of the transaction had failed, and the server rolled it back",
                        SQLITE_ABORT);
  }
  if (result && PQstatus(conn) == CONNECTION_OK) {
    // The server answered: a COMMIT that it refuses ends the transaction undone.
    try {
      Check(result.release());
    } catch (const EEngineError& e) {
      throw ENotCommitted(where_, e.Message(), e.Code());
    }
  }
  const String lost = "the connection was lost at the commit (" + FirstLine(PQerrorMessage(conn)) + ")";
  if (spoilt) throw ENotCommitted(where_, lost, SQLITE_IOERR);
  if (xid.empty()) return;
  SettleLostCommit(xid, lost);
}

void PgDatabase::SettleLostCommit(const String& xid, const String& lost) {
  try {
    Connect();
  } catch (const EEngineError& e) {
    throw ECommitInDoubt(where_, lost + ", and the server could not be asked how it ended (" +
                                     e.Message().substr(e.Message().rfind(": ") + 2) + ")");
  }
  // The lost session may still be at its commit: the server knows once it ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const char* values[] = {xid.c_str()};
  for (;;) {
    String status;
    try {
      const Result answer(
          Check(PQexecParams(conn_, "SELECT pg_xact_status($1::xid8)", 1, nullptr, values, nullptr, nullptr, 0)),
          &PQclear);
      if (!PQgetisnull(answer.get(), 0, 0)) status = PQgetvalue(answer.get(), 0, 0);
    } catch (const EEngineError& e) {
      throw ECommitInDoubt(where_, lost + ", and the server could not be asked how it ended (" + e.Message() + ")");
    }
    if (status == "committed") return;
    if (status == "aborted") throw ENotCommitted(where_, lost, SQLITE_IOERR);
    if (status != "in progress")
      throw ECommitInDoubt(where_, lost + ", and the server no longer knows the transaction " + xid);
    if (std::chrono::steady_clock::now() >= deadline)
      throw ECommitInDoubt(where_, lost + ", and the server still had the transaction " + xid + " in progress");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

DbCommand& PgDatabase::Command(const String& sql, Rerun rerun) {
  auto it = commands_.find(sql);
  if (it == commands_.end()) it = commands_.emplace(sql, std::make_unique<PgCommand>(*this, sql)).first;
  PgCommand& command = static_cast<PgCommand&>(*it->second);
  if (rerun == Rerun::kOnce) command.RunOnce();
  return command;
}

