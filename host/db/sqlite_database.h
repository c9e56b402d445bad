// The host's connection to a SQLite database file, its prepared statements,
// and the conversion of OLE variants to SQLite values and back.
//
// A database opened read-only (SQLITE_OPEN_READONLY) never writes its file:
// SQLite itself refuses every change, and the refusal comes back as an
// ESqliteError that names the file and says that it is open read-only. A
// lock that another connection holds past the busy timeout names the file
// likewise.
//
// Values are always bound to statements, never pasted into SQL text; names
// that have to stand in SQL text go through QuoteIdentifier. Dates travel as
// SQLite's own date texts ("2024-03-01", "12:30:00", "2024-03-01 12:30:00",
// with ".mmm" when there are milliseconds), Booleans as 0 and 1, currency as
// a floating-point number, blobs as blobs.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <unordered_map>

#include "host/db/db_engine.h"

struct sqlite3;
struct sqlite3_stmt;

// A failure reported by SQLite: its message (after what was being done) and
// its extended result code.
class ESqliteError : public EEngineError {
 public:
  using EEngineError::EEngineError;
};

// The failure that SQLite reported on `db` with `code`, its message after
// what names the file where the file is the cause: opened read-only, or
// locked ("The database FILE is locked by another connection: database is
// locked").
ESqliteError Failure(sqlite3* db, int code);

// 'text' with every inner apostrophe doubled, for the few places where
// SQLite wants a name as a string literal (FTS5 options).
inline String QuoteLiteral(std::string_view text) { return Quoted(text, '\''); }

// A prepared statement. Moving hands it over; destruction finalizes it.
// Parameter and column positions are those of SQLite: parameters from 1,
// columns from 0.
class SqliteStatement {
 public:
  SqliteStatement() = default;
  explicit SqliteStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  ~SqliteStatement();

  explicit operator bool() const { return stmt_ != nullptr; }

  int ParameterCount() const;
  // The parameter's name as written (":NAME", "@NAME", "$NAME", "?3"), or
  // the empty text for a bare "?".
  String ParameterName(int index) const;
  void BindNull(int index);
  void BindInt64(int index, std::int64_t value);
  void BindDouble(int index, double value);
  void BindText(int index, std::string_view value);
  void BindBlob(int index, std::span<const std::uint8_t> value);
  // Binds a variant as the column type `type` stores it (ftUnknown: as the
  // variant's own type suggests). Empty and Null bind NULL; arrays other
  // than byte arrays and interfaces raise EDatabaseError.
  void Bind(int index, const OleVariant& value, TFieldType type = ftUnknown);
  void Bind(int index, const RowValue& value, TFieldType type);

  // Runs the statement to its next row: true when a row is ready, false
  // when it has finished. Raises ESqliteError on failure.
  bool Step();
  // Makes the statement ready to run again with new bindings; with
  // `clearBindings` unset the old bindings stay until each is bound anew.
  void Reset(bool clearBindings = true);
  // Binds NULL to every parameter.
  void ClearBindings();
  // True when the statement does not change the database by itself.
  bool ReadOnly() const;

  int ColumnCount() const;
  String ColumnName(int column) const;
  // The type a table column was declared with; empty for an expression.
  String DeclaredType(int column) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int ColumnType(int column) const;
  // A column's stored type and, for a number, its value, read at one call
  // of the library (one lock of the connection) instead of two.
  struct Number {
    int type;
    std::int64_t integer;  // of SQLITE_INTEGER
    double real;           // of SQLITE_FLOAT
  };
  Number ColumnNumber(int column) const;
  bool IsNull(int column) const;
  std::int64_t Int64(int column) const;
  double Double(int column) const;
  // Views valid until the next Step, Reset or destruction.
  std::string_view Text(int column) const;
  std::span<const std::uint8_t> Blob(int column) const;
  // The column's value as a variant for a field of type `type` (texts as
  // wide strings, blobs as byte arrays, dates as dates, ...); NULL is Null.
  // A stored value that the type cannot hold raises EDatabaseError.
  OleVariant Value(int column, TFieldType type) const;

 private:
  [[noreturn]] void Fail(int code) const;
  // Binds a text that the statement keeps until the parameter is bound
  // again, so that SQLite need not copy it.
  void BindOwnedText(int index, String value);
  // Bind what the caller keeps until the bindings are cleared.
  void BindTextInPlace(int index, std::string_view value);
  void BindBlobInPlace(int index, std::string_view value);

  sqlite3_stmt* stmt_ = nullptr;
  // The texts bound by BindOwnedText, by parameter position.
  std::vector<String> texts_;
};

// A connection in SQLite's serialized mode: SQLite's own lock makes each
// call safe from any thread. Sequences of calls that belong together (a
// savepoint and its changes, the rows of one read) need a lock of the
// caller's (HostDatabase::Lock).
class SqliteDatabase : public DbEngine {
 public:
  // Opens the database file at `path`; a writable database is created when
  // the file does not exist, a read-only one must exist. Raises
  // ESqliteError when SQLite cannot open the file or it holds no database,
  // and for what is not a regular file (a FIFO, a device, a folder).
  SqliteDatabase(const String& path, bool readOnly);
  ~SqliteDatabase() override;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  const String& Path() const { return path_; }
  sqlite3* Handle() const { return db_; }

  // Prepares the single statement of `sql`; text after it other than blanks
  // and semicolons raises ESqliteError.
  SqliteStatement Prepare(std::string_view sql);
  // Prepares the first statement of `sql` and removes its text from `sql`;
  // an empty statement (only blanks, comments) gives no statement.
  SqliteStatement PrepareNext(std::string_view& sql);

  // Rows changed by the last INSERT, UPDATE or DELETE that finished, and by
  // all of them since the connection opened (triggers included).
  std::int64_t Changes() const;
  std::int64_t TotalChanges() const;
  // The row id of the row the last successful INSERT added.
  std::int64_t LastInsertRowId() const;

  // DbEngine. SQLite binds the placeholders of ExecuteWithParams itself;
  // names stand in SQL as they are spelt, quoted.
  const String& Where() const override { return path_; }
  bool ReadOnly() const override { return readOnly_; }
  String Name(std::string_view name) const override { return QuoteIdentifier(name); }
  String Placeholder(int n) const override { return "?" + std::to_string(n); }
  bool FoldsNames() const override { return false; }
  int MaxParameters() const override;
  void Execute(std::string_view sql) override;
  std::int64_t ExecuteWithParams(std::string_view sql, std::span<const SqlParam> params) override;
  bool InTransaction() const override;
  // A COMMIT that fails is told by its extended result code (see
  // sqlite_database.cpp): committed after all when the failure came after
  // the commit point, in doubt when it came at it.
  void Commit() override;
  DbCommand& Command(const String& sql, Rerun rerun) override;
  std::unique_ptr<DbCursor> Open(const String& sql, std::span<const BoundValue> values) override;
  bool TableExists(std::string_view table, bool temporary = false) override;
  std::vector<String> TableColumns(std::string_view table) override;
  void CreateTable(const TableSchema& schema, bool temporary = false) override;
  void DropTable(const TableSchema& schema) override;
  TableSchema QuerySchema(std::string_view sql) override;
  std::int64_t CountRows(std::string_view table) override;

 private:
  sqlite3* db_ = nullptr;
  String path_;
  bool readOnly_;
  std::unordered_map<String, std::unique_ptr<DbCommand>> commands_;
};
