// The rows of one table of a host database, on whichever engine
// (host/db/db_engine.h), as an application server's provider needs them: the table's fields and key, its rows that match a
// provider's parameters (read a packet at a time), and one insert, change
// or delete at a time, or a whole batch of them (its runs of inserts in
// multi-row statements) in one transaction.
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
// The conflict rule, the same on every engine: a change names its row by the
// original values of the key fields (the fields of the first index), or, for
// a table without a key, of every field that is not a blob or memo. A modify
// also names the original values it was given of the fields it changes: when
// any of them is no longer the row's (another client changed the field since
// this one read it), the change is refused, never written over the other's.
// A delete needs the key alone. Comparisons treat two Nulls as equal. A row
// that is gone, not unique, or changed refuses the change, with a message
// that names the table and the row's key. An auto-increment key is never
// written: the database numbers new rows, and Apply answers the number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "host/db/db_engine.h"
#include "host/db/table_schema.h"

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
struct RowChange {
  ChangeKind kind;
  // Insert and modify: the new value of each field, in field order; Empty
  // leaves a field out (an insert gives it the column's default, a modify
  // keeps it as it is). May be shorter than the fields for a delete.
  std::vector<RowValue> values;
  // Modify and delete: the values the row had, in field order; the key
  // fields' (or, without a key, the comparable fields') name the row, and a
  // modify's changed fields that have one must still have it.
  std::vector<RowValue> original;
};

// No engine has a code of its own for a change whose row has gone, changed
// or is not unique; the host reports these with SQLITE_NOTFOUND (gone or
// changed) and SQLITE_CONSTRAINT (not unique).
struct RowRejection {
  std::size_t index;  // position of the change in the batch
  String message;
  int code;           // a SQLite extended result code (db_engine.h)
};

struct ApplyResult {
  std::size_t applied = 0;
  std::vector<RowRejection> rejected;
  // More changes were rejected than allowed: none of the batch was kept.
  bool rolledBack = false;
};

class RowReader;

// The changes of a batch as TableRows::ApplyEach takes them, in order, and
// where the outcome of each goes.
class ChangeFeed {
 public:
  virtual ~ChangeFeed() = default;
  // Change `index`: written into `buffer` (kept from call to call) or one of
  // the feed's own; it must last until its outcome is reported. Raising
  // refuses the change. A change may be asked for again (when a run of
  // inserts stops before it), and must then come out the same.
  virtual const RowChange& Make(std::size_t index, RowChange& buffer) = 0;
  // `numbered`: as Apply answers it.
  virtual void Applied(std::size_t index, std::optional<std::int64_t> numbered) = 0;
  // Change `index` is refused for `failure`, any failure but an abort
  // (EAbort passes ApplyEach), reported while it is being handled.
  // Answers whether to go on.
  virtual bool Refused(std::size_t index, const std::exception& failure) = 0;
};

class TableRows {
 public:
  // The rows of the table `schema` describes (which must exist and have
  // passed CheckTableSchema), or the part of them `scope` names. Changes
  // are applied when `changeable` is set (by default: when the database is
  // writable) and refused otherwise; a table of the connection alone (a
  // temporary table) takes changes also on a read-only database.
  TableRows(std::shared_ptr<DbEngine> db, TableSchema schema, RowScope scope = {});
  TableRows(std::shared_ptr<DbEngine> db, TableSchema schema, RowScope scope, bool changeable);
  // The rows of a query (one statement, without parameters, that only
  // reads), at most `maxRecords` of them after the first `skipRecords` (0
  // and 0: all). Raises EDatabaseError for any other text.
  static std::unique_ptr<TableRows> ForQuery(std::shared_ptr<DbEngine> db, std::string_view sql,
                                             std::int32_t skipRecords, std::int32_t maxRecords);
  TableRows(const TableRows&) = delete;
  TableRows& operator=(const TableRows&) = delete;

  const TableSchema& Schema() const { return schema_; }
  const std::vector<ColumnDef>& Fields() const { return schema_.fields; }
  // Positions of the key fields, in key order; empty for a table without a key.
  const std::vector<int>& KeyFields() const { return key_; }
  DbEngine& Database() const { return *db_; }
  // Whether Apply and ApplyAll may change rows: never for a query.
  bool Changeable() const { return changeable_ && query_.empty(); }

  // The conditions of a provider's parameters (see above). Raises
  // EDatabaseError for a malformed parameter or a field the table lacks.
  std::vector<FieldMatch> ParseParams(const OleVariant& params) const;
  // The rows that match every condition (and the source's scope), in key
  // order (or the scope's). The reader keeps the database connection alive.
  std::unique_ptr<RowReader> Read(std::span<const FieldMatch> matches = {});

  // Applies one change and answers the number the database gave the
  // auto-increment key of an inserted row (none for other changes and
  // tables). Raises EEngineError with the engine's message and code when
  // the database refuses it, when the source is not Changeable, or when the conflict rule refuses it (nothing is then changed).
  std::optional<std::int64_t> Apply(const RowChange& change);
  // Applies the changes in order in one transaction (a savepoint inside a
  // transaction begun elsewhere). Rejected changes are reported and the rest
  // go on; once more than `maxErrors` are rejected (-1: no limit) the whole
  // batch is undone and the remaining changes are not tried.
  ApplyResult ApplyAll(std::span<const RowChange> changes, std::int32_t maxErrors);
  // Applies `count` changes of `feed` in order, each accepted or refused as
  // Apply alone would, and reports each outcome in order. Runs of inserts
  // that give the same fields go in multi-row statements (but into a table
  // with an auto-increment key, whose numbers must come back row by row); a
  // statement that fails is undone whole and its rows applied one by one,
  // so that each refusal is its own change's. A failure of a multi-row
  // statement that ends the transaction by itself is the first row's. An
  // abort, raised while a change is made or applied, passes and stops the
  // batch; anything else is a refusal of that change.
  void ApplyEach(std::size_t count, ChangeFeed& feed);

  // The most rows one multi-row insert statement takes.
  static constexpr std::size_t kRunRows = 64;

 private:
  // The insert statements of one set of given fields, by the rows they
  // insert (1, 2, 4, ... at [0], [1], [2], ...), prepared when first run.
  struct InsertStatements {
    String given;  // '+' for each field given, '-' for each left out
    std::size_t fields = 0;  // the fields given
    std::size_t maxRows = 1;  // the most rows a statement of them inserts
    std::vector<DbCommand*> byRows;
  };
  // The fields that name the row of a modify or delete.
  std::vector<int> RowFields(const RowChange& change) const;
  std::optional<std::int64_t> Insert(const RowChange& change);
  // Inserts the rows of `run` (a power of two of them, at most the
  // statements' maxRows, each giving their fields) in one statement.
  void InsertRun(std::span<const RowChange* const> run, InsertStatements& statements);
  // Whether an insert gives field `field` a value (never the auto-increment key).
  bool Gives(const RowChange& change, std::size_t field) const {
    return field < change.values.size() && !schema_.fields[field].autoIncrement && !change.values[field].IsEmpty();
  }
  // The statements of the fields an insert gives.
  InsertStatements& InsertsFor(const RowChange& change);
  DbCommand& InsertCommand(InsertStatements& statements, std::size_t rows);
  void ModifyOrDelete(const RowChange& change);
  // The conditions that the original values of `fields` hold, their values
  // bound after those already in `bound`.
  String Where(const RowChange& change, const std::vector<int>& fields, std::vector<BoundValue>& bound) const;
  // The number of rows (0, 1 or 2: more than one) whose fields `fields` have
  // the change's original values.
  std::int64_t Matching(const RowChange& change, const std::vector<int>& fields);
  // "ID = 3" for the row a change names, for messages.
  String RowName(const RowChange& change) const;

  std::shared_ptr<DbEngine> db_;
  TableSchema schema_;
  std::vector<int> key_;
  RowScope scope_;
  bool changeable_;
  int numbered_ = -1;  // the auto-increment field, if there is one
  // A query source: its text, and the rows it skips and serves at most.
  String query_;
  std::int32_t skip_ = 0;
  std::int32_t max_ = 0;
  // The insert statements by the fields they give (InsertStatements::given).
  std::unordered_map<String, InsertStatements> inserts_;
  InsertStatements* lastInserts_ = nullptr;
  std::vector<BoundValue> bound_;  // an insert's values, kept from insert to insert
  // ApplyEach's changes of a run, kept from batch to batch.
  std::vector<RowChange> buffers_;
  std::vector<const RowChange*> run_;
};

// Rows being read, one at a time or a packet at a time: a later call goes on
// where the last one stopped.
class RowReader {
 public:
  // The rows of `cursor`, whose column i is field i of `schema`; `key` (the
  // key fields' positions) names a row in messages.
  RowReader(std::shared_ptr<DbEngine> db, std::unique_ptr<DbCursor> cursor, const TableSchema& schema,
            std::vector<int> key);

  // Moves to the next row; false, then and from then on, when there is none.
  bool Next();
  bool AtEnd() const { return atEnd_; }
  // The current row's value of field i as the field's type gives it. A
  // stored value the type cannot hold raises EDatabaseError naming the
  // table, the column and the row's key.
  OleVariant Value(int field) const;
  // Writes the current row into a packet's row, field i into field i.
  void CopyRow(RowWriter& row) const;
  // Up to `count` further rows (-1: all that remain), each its values in
  // field order.
  std::vector<std::vector<OleVariant>> NextRows(std::int32_t count);

 private:
  // "table T, column C, row K = V" for a message about field `field`.
  String Place(int field) const;

  std::shared_ptr<DbEngine> db_;
  std::unique_ptr<DbCursor> cursor_;
  TableSchema schema_;
  std::vector<int> key_;
  std::vector<TFieldType> types_;
  std::int64_t row_ = 0;
  bool atEnd_ = false;
};
