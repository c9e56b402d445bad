// The engine of a host database: the one small interface behind which
// SQLite (host/db/sqlite_database.h) and PostgreSQL (host/db/pg_database.h) keep
// what differs between them. Everything above it (the rows a provider reads
// and changes, host/db/row_source.h; the database manager; the application
// servers) is written once, against this interface, and never asks which
// engine it has.
//
// An engine is one connection. It is not safe for concurrent use: callers
// hold the lock of their database (HostDatabase::Lock) around everything
// they do with it, the rows of one read included.
//
// Failures come as EEngineError, whose code is one of SQLite's extended
// result codes whatever the engine (SQLITE_CONSTRAINT_PRIMARYKEY for a
// duplicate key, SQLITE_READONLY for a change refused on a read-only
// database, ...): the codes of rejected changes mean the same on every engine.
//
// A commit is reported as it happened: it answers when the changes are in
// the database, raises ENotCommitted when none of them is, and raises
// ECommitInDoubt when the engine cannot tell which, so that nobody applies
// again changes that may be in already.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "host/db/table_schema.h"
#include "platform/com/variant.h"
#include "platform/db/field_types.h"
#include "platform/db/row_values.h"
#include "platform/rtl/exceptions.h"

class RowWriter;

// A failure that an engine reports: its message and the SQLite result code
// that stands for it.
class EEngineError : public EDatabaseError {
 public:
  EEngineError(String message, int code) : EDatabaseError(std::move(message)), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// A commit that failed with nothing of its transaction kept: "The changes
// to table goods were not committed to the database FILE: REASON".
class ENotCommitted : public EEngineError {
 public:
  // `where` names the database (DbEngine::Where); `what` the changes.
  ENotCommitted(String where, String reason, int code, String what = "the changes");
  // The same failure, of the changes that `what` names.
  ENotCommitted Of(String what) const { return ENotCommitted(where_, reason_, Code(), std::move(what)); }

 private:
  String where_, reason_;
};

// The code of a commit whose outcome is not known, as the boundary of an
// interface gives it (OLE Transactions' "the transaction status is in doubt").
constexpr HRESULT XACT_E_INDOUBT = MakeHResult(0x8004D016);

// A commit of which it cannot be known whether it happened: the changes may
// or may not be in the database. "It is not known whether the changes to
// table goods were committed to the database FILE: REASON. Read the rows
// again before applying them again". It crosses an interface as
// XACT_E_INDOUBT.
class ECommitInDoubt : public EOleSysError {
 public:
  ECommitInDoubt(String where, String reason, String what = "the changes");
  ECommitInDoubt Of(String what) const { return ECommitInDoubt(where_, reason_, std::move(what)); }

 private:
  String where_, reason_;
};

// A value to bind: a variant, or a value read in place from a row image
// (a dbcore::ValueView of any kind but Other), which binds as the variant it
// stands for would, without making that variant. The texts and bytes of a
// view are bound where they are, not copied: they must last until the
// statement has run. The default value is Empty.
class RowValue {
 public:
  RowValue() = default;
  template <class T>
    requires std::constructible_from<OleVariant, T>
  RowValue(T&& value) : variant_(std::forward<T>(value)) {}
  explicit RowValue(const dbcore::ValueView& view) : view_(view) {}

  bool IsView() const { return view_.kind != dbcore::ValueView::Kind::Other; }
  bool IsEmpty() const { return !IsView() && variant_.IsEmpty(); }
  bool IsNull() const {
    return IsView() ? view_.kind == dbcore::ValueView::Kind::Null : variant_.IsEmpty() || variant_.IsNull();
  }
  const dbcore::ValueView& View() const { return view_; }
  const OleVariant& Variant() const { return variant_; }

 private:
  dbcore::ValueView view_{dbcore::ValueView::Kind::Other, 0, 0, {}};
  OleVariant variant_;
};

// A value bound to a placeholder, stored as a column of type `type` keeps it
// (ftUnknown: as the value's own type suggests).
struct BoundValue {
  const RowValue* value;
  TFieldType type;
};

// A value for a placeholder of SQL text.
struct SqlParam {
  String name;  // as the text names it, without ":", "@" or "$"
  OleVariant value;
  TFieldType type = ftUnknown;  // how to store the value; ftUnknown: as it is
};

// Whether a statement may run again, with the values it ran with, after a
// later statement of its transaction failed. PostgreSQL undoes a failed
// statement alone by going back to a savepoint set before the statements
// that ran since, and running those again; a statement that may not run
// again pays for a savepoint of its own instead. Whoever makes a statement
// says which it is.
enum class Rerun {
  kAlike,  // running it again does again what its run did
  kOnce,   // its run gave something a second run would not give alike (a number the database assigned)
};

// A statement prepared once and run many times with new values.
class DbCommand {
 public:
  virtual ~DbCommand() = default;
  // Runs the statement with `values` bound to its placeholders in order and
  // answers the rows it changed. When it gives rows and `first` is given,
  // the integer in the first column of its first row goes there. A run that
  // fails leaves the transaction it ran in as it was before the run, so that
  // the other changes of a batch go on.
  virtual std::int64_t Run(std::span<const BoundValue> values, std::optional<std::int64_t>* first = nullptr) = 0;
};

// The rows of a query being read, one at a time; columns count from 0.
class DbCursor {
 public:
  virtual ~DbCursor() = default;
  // Moves to the next row; false when there is none.
  virtual bool Next() = 0;
  virtual bool IsNull(int column) const = 0;
  // The column's value as text, for messages.
  virtual String Text(int column) const = 0;
  // The column's value as a variant for a field of type `type`; NULL is
  // Null. A stored value the type cannot hold raises EDatabaseError.
  virtual OleVariant Value(int column, TFieldType type) const = 0;
  // Writes a column straight into a packet's row (a NULL by leaving it
  // out) where the field's type allows; false when it must go through Value.
  virtual bool Copy(int column, TFieldType type, RowWriter& row) const = 0;
};

class DbEngine {
 public:
  virtual ~DbEngine() = default;

  // How messages name the database: the file, or the connection string
  // with its password left out.
  virtual const String& Where() const = 0;
  virtual bool ReadOnly() const = 0;
  // The message with which a read-only database refuses a change.
  String ReadOnlyMessage() const { return "The database " + Where() + " is open read-only: changes are not allowed"; }

  // --- SQL as the engine spells it ---
  // A table's or column's name as it stands in SQL.
  virtual String Name(std::string_view name) const = 0;
  // The n-th (from 1) placeholder of a statement.
  virtual String Placeholder(int n) const = 0;
  // Whether the engine folds the letter case of unquoted names, so that the
  // columns of a query come back in another spelling than the module's.
  virtual bool FoldsNames() const = 0;
  // The most placeholders one statement may have.
  virtual int MaxParameters() const = 0;

  // --- Statements ---
  // Runs SQL without parameters or results (every statement of it).
  virtual void Execute(std::string_view sql) = 0;
  // Runs every statement of `sql` with its placeholders bound (the markers
  // of docs/host.md: ":NAME", "@NAME", "$NAME", "?N", "?"; see
  // ResolveParam) and answers the rows that its INSERT, UPDATE and DELETE
  // statements changed.
  virtual std::int64_t ExecuteWithParams(std::string_view sql, std::span<const SqlParam> params) = 0;
  virtual bool InTransaction() const = 0;
  // Commits the open transaction, and answers once its changes are in the
  // database, also when the engine reports a failure that came after its
  // commit point. Raises ENotCommitted when none of them was committed: the
  // transaction has then ended, but for one that a busy COMMIT of SQLite
  // leaves open, to be committed again or rolled back. Raises
  // ECommitInDoubt when it cannot be known whether they were.
  virtual void Commit() = 0;
  // The statement of `sql`, prepared when first asked for and kept while
  // the connection is open. Once a text is asked for as Rerun::kOnce, its
  // statement never runs again.
  virtual DbCommand& Command(const String& sql, Rerun rerun) = 0;
  // The rows of a query, the values bound to its placeholders in order.
  // The values are bound before this answers.
  virtual std::unique_ptr<DbCursor> Open(const String& sql, std::span<const BoundValue> values) = 0;

  // --- Tables ---
  // Whether the database (or, with `temporary`, the connection's own
  // tables) has a table of this name, ignoring letter case.
  virtual bool TableExists(std::string_view table, bool temporary = false) = 0;
  // The names of a table's columns, in order.
  virtual std::vector<String> TableColumns(std::string_view table) = 0;
  // Creates a table (one of the connection alone with `temporary`) with its
  // indexes, all or nothing; the schema has passed CheckTableSchema.
  virtual void CreateTable(const TableSchema& schema, bool temporary = false) = 0;
  // Drops a table with what its full-text indexes made.
  virtual void DropTable(const TableSchema& schema) = 0;
  // The fields of the rows a query gives, one per column (a second column
  // of a name gets "_2", and so on). Raises EDatabaseError for a statement
  // that gives no rows, changes the database or has parameters.
  virtual TableSchema QuerySchema(std::string_view sql) = 0;
  virtual std::int64_t CountRows(std::string_view table) = 0;
};

// `text` between two `quote` characters, every inner one doubled: SQL reads
// it back exactly, whatever characters it holds, on either engine.
String Quoted(std::string_view text, char quote);
// "name": an identifier.
inline String QuoteIdentifier(std::string_view name) { return Quoted(name, '"'); }

// The parameter that a placeholder of ExecuteWithParams names: `marker` is
// the placeholder as written (":NAME", "@NAME", "$NAME", "?N", or "?" for the
// next bare one, counted by `bare`). Raises EDatabaseError when no parameter
// answers it.
const SqlParam& ResolveParam(std::string_view marker, std::span<const SqlParam> params, std::size_t& bare);

// A field name made unique among the fields of `schema`: "NAME", else
// "NAME_2", "NAME_3"...
String UniqueFieldName(const TableSchema& schema, const String& name);

// A savepoint: the changes made while it lives become permanent with
// Release (a commit when it began the transaction: DbEngine::Commit, with
// its failures) and are undone with Rollback or when it is destroyed
// unreleased. Savepoints nest, and they
// work inside a transaction begun elsewhere.
class DbSavepoint {
 public:
  // `begin` begins the transaction when none is open.
  explicit DbSavepoint(DbEngine& db, const char* begin = "BEGIN");
  ~DbSavepoint();
  DbSavepoint(const DbSavepoint&) = delete;
  DbSavepoint& operator=(const DbSavepoint&) = delete;

  void Release();
  void Rollback();

 private:
  DbEngine& db_;
  String name_;
  bool transaction_ = false;  // it began the transaction
  bool open_ = true;
};
