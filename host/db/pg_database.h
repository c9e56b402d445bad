// A host database on a PostgreSQL server, through libpq: the engine
// (host/db/db_engine.h) of a database whose settings name "postgresql.conninfo".
//
// Names: the module writes SQL with unquoted names (delete from vorn_text
// where ID=:ID), which PostgreSQL folds to lower case. So the host creates
// tables, columns and indexes under their names in lower case (ASCII letters
// only, as PostgreSQL folds them), names them so in its own SQL, and keeps
// the module's spelling in packets and descriptions.
//
// Values are always bound as parameters (in PostgreSQL's text form, bytes in
// binary form), never pasted into SQL text. ExecuteWithParams translates the
// placeholders of docs/host.md (":NAME", "@NAME", "$NAME", "?N", "?") into
// PostgreSQL's "$n", outside literals, quoted names and comments
// (host/db/pg_markers.h).
//
// Read-only: the session's transactions are read-only
// (default_transaction_read_only), so the server itself refuses every
// change, with a message that names the database.
//
// The password of a connection string is never shown: messages name the
// database by the host's name for it and its connection string without the
// password.
//
// A connection that is lost (the server stopped or restarted) fails the
// statement that finds it so with "The database ... cannot be reached: ...";
// the next use connects again, and what the lost session held (its
// transaction, temporary tables, cursors) is gone.
//
// Reading: the rows of a query come through a server-side cursor, fetched a
// batch at a time, so that a packet of a large table does not read it whole.
//
// The engine's files: pg_database.cpp (the connection and the statements),
// pg_cursor.cpp (the rows of a query), pg_schema.cpp (the tables),
// pg_types.h (the type map and the values of parameters), pg_markers.h (the
// translation of parameter markers).
#pragma once

#include <mutex>
#include <unordered_map>

#include "host/db/db_engine.h"

struct pg_conn;
struct pg_result;

class PgDatabase : public DbEngine {
 public:
  // Connects to the server the connection string names; raises EEngineError
  // (SQLITE_CANTOPEN) naming the database when it cannot.
  PgDatabase(String name, String conninfo, bool readOnly);
  ~PgDatabase() override;
  PgDatabase(const PgDatabase&) = delete;
  PgDatabase& operator=(const PgDatabase&) = delete;

  // "host=... dbname=...": every setting of the connection string but the
  // password, for people.
  static String ShownSettings(const String& conninfo);
  // "NAME (host=... dbname=...)": the database for messages.
  static String Describe(const String& name, const String& conninfo);

  // DbEngine
  const String& Where() const override { return where_; }
  bool ReadOnly() const override { return readOnly_; }
  String Name(std::string_view name) const override;
  String Placeholder(int n) const override { return "$" + std::to_string(n); }
  bool FoldsNames() const override { return true; }
  // The protocol counts a statement's parameters in 16 bits.
  int MaxParameters() const override { return 65535; }
  void Execute(std::string_view sql) override;
  std::int64_t ExecuteWithParams(std::string_view sql, std::span<const SqlParam> params) override;
  bool InTransaction() const override;
  // The transaction's id is read before the COMMIT; when the COMMIT's answer
  // is lost with the connection, a new connection asks the server how the
  // transaction ended (pg_xact_status), waiting a few seconds for a lost
  // session that is still at its commit.
  void Commit() override;
  DbCommand& Command(const String& sql, Rerun rerun) override;
  std::unique_ptr<DbCursor> Open(const String& sql, std::span<const BoundValue> values) override;
  bool TableExists(std::string_view table, bool temporary = false) override;
  std::vector<String> TableColumns(std::string_view table) override;
  void CreateTable(const TableSchema& schema, bool temporary = false) override;
  void DropTable(const TableSchema& schema) override;
  TableSchema QuerySchema(std::string_view sql) override;
  std::int64_t CountRows(std::string_view table) override;

  // --- For the engine's own statements and cursors ---
  // The connection, connected again when it was lost.
  pg_conn* Connected();
  // Counts the connections made: a statement prepared on an earlier one
  // must be prepared again.
  unsigned Generation() const { return generation_; }
  // Takes a result: answers it when the statement succeeded, raises
  // EEngineError with the server's message and the code that stands for it
  // otherwise (the result is freed either way).
  pg_result* Check(pg_result* result);
  // A cursor to close when the connection is next used: cursors may end
  // on any thread, outside the database's lock.
  void CloseLater(String cursor);
  // What the statements of a transaction need to undo a failed one alone
  // (see host/db/pg_database.cpp): the log of those run since its savepoint, and
  // going back to it after a failure, running them again.
  struct Replay;
  Replay& ReplayLog();
  void Recover();

 private:
  void Connect();
  // Answers when the transaction `xid`, whose COMMIT's answer was lost as
  // `lost` says, is committed; raises ENotCommitted or ECommitInDoubt.
  void SettleLostCommit(const String& xid, const String& lost);
  void ForgetReplay();
  [[noreturn]] void Unreachable(const String& why);

  String where_;
  String conninfo_;
  bool readOnly_;
  pg_conn* conn_ = nullptr;
  unsigned generation_ = 0;
  std::unordered_map<String, std::unique_ptr<DbCommand>> commands_;
  std::mutex closingLock_;
  std::vector<String> closing_;
  std::unique_ptr<Replay> replay_;
};
