// The rows of one table of a SQLite database, as an application server's
// provider needs them: the table's fields and key, its rows that match a
// provider's parameters (read a packet at a time), and one insert, change
// or delete at a time, or a whole batch of them in one transaction.
//
// Parameters come as the client tables send them: nothing (Empty or Null)
// for every row; an array of parameters, each an array whose first two
// elements are a field name and a value (the detail fetches and key
// searches add the field's data type, parameter packets more, all of which
// is not needed here); or one such parameter alone. A row matches when each
// named field equals its value; a Null value matches no row, which is what a
// detail table sends before its master has a record.
//
// A source may serve part of a table (a view: the rows whose fields equal
// given values, in the order of given fields), or the result of a query,
// whose rows cannot be changed.
//
// Changes name their row by the original values of the key fields (the
// fields of the first index), or, for a table without a key, of every field
// that is not a blob or memo; comparisons there treat two Nulls as equal. An
// auto-increment key is never written: the database numbers new rows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "host/sqlite_database.h"
#include "host/table_schema.h"

// One condition of a read: the field at `field` equals `value`.
struct FieldMatch {
  int field;
  OleVariant value;
};

// The part of a table a source serves: the rows that match `fixed`, in the
// order of the fields `order` (empty: key order).
struct RowScope {
  std::vector<FieldMatch> fixed;
  std::vector<int> order;
};

enum class ChangeKind { kInsert, kModify, kDelete };

// Values that view a client's delta must last until the change is applied.
struct SqliteRowChange {
  ChangeKind kind;
  // Insert and modify: the new value of each field, in field order; Empty
  // leaves a field out (an insert gives it the column's default, a modify
  // keeps it as it is). May be shorter than the fields for a delete.
  std::vector<RowValue> values;
  // Modify and delete: the values the row had, in field order; only the
  // key fields' (or, without a key, the comparable fields') are read.
  std::vector<RowValue> original;
};

// SQLite has no code of its own for a change whose row has gone or is not
// unique; the host reports these with SQLITE_NOTFOUND and SQLITE_CONSTRAINT.
struct SqliteRejection {
  std::size_t index;  // position of the change in the batch
  String message;
  int code;           // SQLite's extended result code
};

struct ApplyResult {
  std::size_t applied = 0;
  std::vector<SqliteRejection> rejected;
  // More changes were rejected than allowed: none of the batch was kept.
  bool rolledBack = false;
};

class SqliteRowReader;

class SqliteRowSource {
 public:
  // The rows of the table `schema` describes (which must exist and have
  // passed CheckTableSchema), or the part of them `scope` names. Changes
  // are applied when `changeable` is set (by default: when the database is
  // writable) and refused otherwise; a table of the connection alone (the
  // temp schema) takes changes also on a read-only database.
  SqliteRowSource(std::shared_ptr<SqliteDatabase> db, TableSchema schema, RowScope scope = {});
  SqliteRowSource(std::shared_ptr<SqliteDatabase> db, TableSchema schema, RowScope scope, bool changeable);
  // The rows of a query (one statement, without parameters, that only
  // reads), at most `maxRecords` of them after the first `skipRecords` (0
  // and 0: all). Raises EDatabaseError, or ESqliteError, for any other text.
  static std::unique_ptr<SqliteRowSource> ForQuery(std::shared_ptr<SqliteDatabase> db, std::string_view sql,
                                                    std::int32_t skipRecords, std::int32_t maxRecords);
  SqliteRowSource(const SqliteRowSource&) = delete;
  SqliteRowSource& operator=(const SqliteRowSource&) = delete;

  const TableSchema& Schema() const { return schema_; }
  const std::vector<ColumnDef>& Fields() const { return schema_.fields; }
  // Positions of the key fields, in key order; empty for a table without a key.
  const std::vector<int>& KeyFields() const { return key_; }
  SqliteDatabase& Database() const { return *db_; }
  // Whether Apply and ApplyAll may change rows: never for a query.
  bool Changeable() const { return changeable_ && query_.empty(); }

  // The conditions of a provider's parameters (see above). Raises
  // EDatabaseError for a malformed parameter or a field the table lacks.
  std::vector<FieldMatch> ParseParams(const OleVariant& params) const;
  // The rows that match every condition (and the source's scope), in key
  // order (or the scope's). The reader keeps the database connection alive.
  std::unique_ptr<SqliteRowReader> Read(std::span<const FieldMatch> matches = {});

  // Applies one change. Raises ESqliteError with SQLite's message and code
  // when the database refuses it, when the source is not Changeable, or when the row to change or delete is missing or not
  // unique (nothing is then changed).
  void Apply(const SqliteRowChange& change);
  // Applies the changes in order in one transaction (a savepoint inside a
  // transaction begun elsewhere). Rejected changes are reported and the rest
  // go on; once more than `maxErrors` are rejected (-1: no limit) the whole
  // batch is undone and the remaining changes are not tried.
  ApplyResult ApplyAll(std::span<const SqliteRowChange> changes, std::int32_t maxErrors);

 private:
  // The statement for `sql`, prepared once and kept; each run of it clears
  // its bindings after it, so that it is ready to be bound.
  SqliteStatement& Statement(const String& sql);
  // The fields that name the row of a modify or delete.
  std::vector<int> RowFields(const SqliteRowChange& change) const;
  void Insert(const SqliteRowChange& change);
  void ModifyOrDelete(const SqliteRowChange& change);

  std::shared_ptr<SqliteDatabase> db_;
  TableSchema schema_;
  std::vector<int> key_;
  RowScope scope_;
  bool changeable_;
  // A query source: its text, and the rows it skips and serves at most.
  String query_;
  std::int32_t skip_ = 0;
  std::int32_t max_ = 0;
  std::unordered_map<String, SqliteStatement> statements_;
  // The insert statements by the fields they give values ('+' for each
  // field given, '-' for each left out).
  std::unordered_map<String, SqliteStatement> inserts_;
  std::pair<const String, SqliteStatement>* lastInsert_ = nullptr;
};

// Rows being read, one at a time or a packet at a time: a later call goes on
// where the last one stopped.
class SqliteRowReader {
 public:
  // The rows of `stmt`, whose column i is field i of `schema`; `key` (the
  // key fields' positions) names a row in messages.
  SqliteRowReader(std::shared_ptr<SqliteDatabase> db, SqliteStatement stmt, const TableSchema& schema,
                   std::vector<int> key);

  // Moves to the next row; false, then and from then on, when there is none.
  bool Next();
  bool AtEnd() const { return atEnd_; }
  // The current row, column i being field i: typed views for callers that
  // write values out themselves.
  const SqliteStatement& Row() const { return stmt_; }
  // The current row's value of field i as the field's type gives it. A
  // stored value the type cannot hold raises EDatabaseError naming the
  // table, the column and the row's key.
  OleVariant Value(int field) const;
  // Up to `count` further rows (-1: all that remain), each its values in
  // field order.
  std::vector<std::vector<OleVariant>> NextRows(std::int32_t count);

 private:
  // "table T, column C, row K = V" for a message about field `field`.
  String Place(int field) const;

  std::shared_ptr<SqliteDatabase> db_;
  SqliteStatement stmt_;
  TableSchema schema_;
  std::vector<int> key_;
  std::vector<TFieldType> types_;
  std::int64_t row_ = 0;
  bool atEnd_ = false;
};
