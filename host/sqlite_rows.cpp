#include "host/sqlite_rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "host/sqlite_schema.h"
#include "platform/rtl/text.h"

namespace {

bool IsComparable(TFieldType type) {
  switch (type) {
    case ftBlob: case ftGraphic: case ftBytes: case ftVarBytes: case ftTypedBinary: case ftParadoxOle:
    case ftDBaseOle: case ftOraBlob: case ftMemo: case ftFmtMemo: case ftWideMemo: case ftOraClob:
      return false;
    default: return true;
  }
}

const RowValue& ValueAt(const std::vector<RowValue>& values, std::size_t i) {
  static const RowValue kUnassigned;
  return i < values.size() ? values[i] : kUnassigned;
}

// Clears a statement's bindings once it has run, so that none outlives the
// values of the change it was bound to.
class ClearedAfterRun {
 public:
  explicit ClearedAfterRun(SqliteStatement& stmt) : stmt_(stmt) {}
  ~ClearedAfterRun() { stmt_.Reset(); }
  ClearedAfterRun(const ClearedAfterRun&) = delete;
  ClearedAfterRun& operator=(const ClearedAfterRun&) = delete;

 private:
  SqliteStatement& stmt_;
};

String Placeholder(int n) { return "?" + std::to_string(n); }

}  // namespace

SqliteRowSource::SqliteRowSource(std::shared_ptr<SqliteDatabase> db, TableSchema schema, RowScope scope)
    : SqliteRowSource(db, std::move(schema), std::move(scope), !db->ReadOnly()) {}

SqliteRowSource::SqliteRowSource(std::shared_ptr<SqliteDatabase> db, TableSchema schema, RowScope scope,
                                 bool changeable)
    : db_(std::move(db)),
      schema_(std::move(schema)),
      key_(schema_.KeyFields()),
      scope_(std::move(scope)),
      changeable_(changeable) {}

std::unique_ptr<SqliteRowSource> SqliteRowSource::ForQuery(std::shared_ptr<SqliteDatabase> db,
                                                             std::string_view sql, std::int32_t skipRecords,
                                                             std::int32_t maxRecords) {
  // The text goes inside "SELECT * FROM (...)" when rows are selected or
  // counted: no semicolon may end it there.
  while (!sql.empty() && (sql.back() == ';' || static_cast<unsigned char>(sql.back()) <= ' ')) sql.remove_suffix(1);
  TableSchema schema = QuerySchema(*db, sql);
  auto source = std::make_unique<SqliteRowSource>(std::move(db), std::move(schema));
  source->query_ = String(sql);
  source->skip_ = std::max(skipRecords, 0);
  source->max_ = std::max(maxRecords, 0);
  return source;
}

std::vector<FieldMatch> SqliteRowSource::ParseParams(const OleVariant& params) const {
  const OleVariant p = params.IsByRef() ? params.Deref() : params;
  std::vector<FieldMatch> matches;
  if (p.IsEmpty() || p.IsNull()) return matches;
  auto fail = [&](const String& why) {
    throw EDatabaseError("Malformed parameters for table " + schema_.name + ": " + why);
  };
  if (!p.IsArray() || VarArrayDimCount(p) != 1) fail("expected an array of parameters");
  auto add = [&](const OleVariant& param) {
    if (!param.IsArray() || VarArrayDimCount(param) != 1 ||
        VarArrayHighBound(param, 1) - VarArrayLowBound(param, 1) < 1)
      fail("each parameter must be an array of a name and a value");
    const std::int32_t low = VarArrayLowBound(param, 1);
    const String name = VarToStr(param.GetElement(low));
    const int field = schema_.FieldIndex(name);
    if (field < 0) throw EDatabaseError("The table " + schema_.name + " has no field " + name);
    const OleVariant value = param.GetElement(low + 1);
    matches.push_back({field, value.IsByRef() ? value.Deref() : value});
  };
  const std::int32_t low = VarArrayLowBound(p, 1), high = VarArrayHighBound(p, 1);
  if (high < low) return matches;
  // A single parameter stands alone: its first element is the field's name.
  if (OleVariant first = p.GetElement(low).Deref(); VarIsStr(first)) {
    add(p);
    return matches;
  }
  for (std::int32_t i = low; i <= high; ++i) add(p.GetElement(i).Deref());
  return matches;
}

std::unique_ptr<SqliteRowReader> SqliteRowSource::Read(std::span<const FieldMatch> matches) {
  std::vector<FieldMatch> all = scope_.fixed;
  all.insert(all.end(), matches.begin(), matches.end());
  String where;
  for (std::size_t i = 0; i < all.size(); ++i)
    where += (i ? " AND " : " WHERE ") + QuoteIdentifier(schema_.fields[std::size_t(all[i].field)].name) + " = " +
             Placeholder(int(i) + 1);
  const bool limited = skip_ > 0 || max_ > 0;
  String sql;
  if (!query_.empty()) {
    // A line break before the closing parenthesis ends a comment the text may end with.
    sql = all.empty() && !limited ? query_ : "SELECT * FROM (" + query_ + "\n)" + where;
    if (limited) sql += " LIMIT " + Placeholder(int(all.size()) + 1) + " OFFSET " + Placeholder(int(all.size()) + 2);
  } else {
    sql = "SELECT ";
    for (std::size_t i = 0; i < schema_.fields.size(); ++i)
      sql += (i ? ", " : "") + QuoteIdentifier(schema_.fields[i].name);
    sql += " FROM " + QuoteIdentifier(schema_.name) + where;
    const std::vector<int>& order = scope_.order.empty() ? key_ : scope_.order;
    for (std::size_t i = 0; i < order.size(); ++i)
      sql += (i ? ", " : " ORDER BY ") + QuoteIdentifier(schema_.fields[std::size_t(order[i])].name);
  }
  SqliteStatement stmt = db_->Prepare(sql);
  for (std::size_t i = 0; i < all.size(); ++i)
    stmt.Bind(int(i) + 1, all[i].value, schema_.fields[std::size_t(all[i].field)].type);
  if (!query_.empty() && limited) {
    stmt.BindInt64(int(all.size()) + 1, max_ > 0 ? max_ : -1);
    stmt.BindInt64(int(all.size()) + 2, skip_);
  }
  return std::make_unique<SqliteRowReader>(db_, std::move(stmt), schema_, key_);
}

SqliteStatement& SqliteRowSource::Statement(const String& sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) it = statements_.emplace(sql, db_->Prepare(sql)).first;
  return it->second;
}

void SqliteRowSource::Apply(const SqliteRowChange& change) {
  if (!query_.empty()) throw ESqliteError("The rows of a query cannot be changed", SQLITE_READONLY);
  if (!changeable_) throw ESqliteError(db_->ReadOnlyMessage(), SQLITE_READONLY);
  if (change.kind == ChangeKind::kInsert) Insert(change);
  else ModifyOrDelete(change);
}

void SqliteRowSource::Insert(const SqliteRowChange& change) {
  // The fields the insert gives values, one character per field.
  String given(schema_.fields.size(), '-');
  for (std::size_t i = 0; i < schema_.fields.size(); ++i)
    if (!schema_.fields[i].autoIncrement && !ValueAt(change.values, i).IsEmpty()) given[i] = '+';
  // A batch of inserts mostly gives the same fields each time.
  if (!lastInsert_ || lastInsert_->first != given) {
    auto it = inserts_.find(given);
    if (it == inserts_.end()) {
      String columns, values;
      int bound = 0;
      for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i] != '+') continue;
        const char* comma = bound ? ", " : "";
        columns += comma + QuoteIdentifier(schema_.fields[i].name);
        values += comma + Placeholder(++bound);
      }
      const String table = QuoteIdentifier(schema_.name);
      it = inserts_
               .emplace(given, db_->Prepare(bound ? "INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ")"
                                                  : "INSERT INTO " + table + " DEFAULT VALUES"))
               .first;
    }
    lastInsert_ = &*it;
  }
  SqliteStatement& stmt = lastInsert_->second;
  const ClearedAfterRun cleared(stmt);
  int bound = 0;
  for (std::size_t i = 0; i < given.size(); ++i)
    if (given[i] == '+') stmt.Bind(++bound, change.values[i], schema_.fields[i].type);
  stmt.Step();
}

std::vector<int> SqliteRowSource::RowFields(const SqliteRowChange& change) const {
  if (!key_.empty()) return key_;
  std::vector<int> fields;
  for (std::size_t i = 0; i < schema_.fields.size(); ++i)
    if (IsComparable(schema_.fields[i].type) && !ValueAt(change.original, i).IsEmpty()) fields.push_back(int(i));
  return fields;
}

void SqliteRowSource::ModifyOrDelete(const SqliteRowChange& change) {
  const bool modify = change.kind == ChangeKind::kModify;
  std::vector<int> assigned;
  String set;
  if (modify) {
    for (std::size_t i = 0; i < schema_.fields.size(); ++i) {
      if (schema_.fields[i].autoIncrement || ValueAt(change.values, i).IsEmpty()) continue;
      set += (assigned.empty() ? "" : ", ") + QuoteIdentifier(schema_.fields[i].name) + " = " +
             Placeholder(int(assigned.size()) + 1);
      assigned.push_back(int(i));
    }
    if (assigned.empty()) return;
  }
  const std::vector<int> rowFields = RowFields(change);
  if (rowFields.empty())
    throw ESqliteError("The row to change in table " + schema_.name + " cannot be told from the others: no field names it",
                       SQLITE_CONSTRAINT);
  String where;
  const int first = int(assigned.size()) + 1;
  for (std::size_t i = 0; i < rowFields.size(); ++i)
    where += (i ? " AND " : "") + QuoteIdentifier(schema_.fields[std::size_t(rowFields[i])].name) + " IS " +
             Placeholder(first + int(i));
  const String table = QuoteIdentifier(schema_.name);
  auto bindRow = [&](SqliteStatement& stmt) {
    for (std::size_t i = 0; i < rowFields.size(); ++i)
      stmt.Bind(first + int(i), ValueAt(change.original, std::size_t(rowFields[i])),
                schema_.fields[std::size_t(rowFields[i])].type);
  };
  // The row must be there, and be the only one, before anything changes.
  {
    // The same placeholders as the change's; those before `first` stay unused.
    SqliteStatement& stmt = Statement("SELECT count(*) FROM (SELECT 1 FROM " + table + " WHERE " + where + " LIMIT 2)");
    std::int64_t rows = 0;
    {
      const ClearedAfterRun cleared(stmt);
      bindRow(stmt);
      stmt.Step();
      rows = stmt.Int64(0);
    }
    const char* what = modify ? "change" : "delete";
    if (rows == 0)
      throw ESqliteError(String("The row to ") + what + " in table " + schema_.name +
                             " was not found: it has been changed or deleted since it was read",
                         SQLITE_NOTFOUND);
    if (rows > 1)
      throw ESqliteError(String("The row to ") + what + " in table " + schema_.name +
                             " is not unique: more than one row has the same key",
                         SQLITE_CONSTRAINT);
  }
  SqliteStatement& stmt = Statement(modify ? "UPDATE " + table + " SET " + set + " WHERE " + where
                                            : "DELETE FROM " + table + " WHERE " + where);
  const ClearedAfterRun cleared(stmt);
  for (std::size_t i = 0; i < assigned.size(); ++i)
    stmt.Bind(int(i) + 1, change.values[std::size_t(assigned[i])], schema_.fields[std::size_t(assigned[i])].type);
  bindRow(stmt);
  stmt.Step();
}

ApplyResult SqliteRowSource::ApplyAll(std::span<const SqliteRowChange> changes, std::int32_t maxErrors) {
  ApplyResult result;
  std::optional<SqliteSavepoint> batch;
  if (Changeable()) batch.emplace(*db_);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    try {
      Apply(changes[i]);
      ++result.applied;
    } catch (const ESqliteError& e) {
      result.rejected.push_back({i, e.Message(), e.Code()});
    } catch (const Exception& e) {
      // A value that does not convert to its field's type.
      result.rejected.push_back({i, e.Message(), SQLITE_MISMATCH});
    }
    const bool tooMany = maxErrors >= 0 && result.rejected.size() > std::size_t(maxErrors);
    // Some failures (a full disk, say) make SQLite end the transaction itself.
    const bool lost = batch && !db_->InTransaction();
    if (tooMany || lost) {
      batch.reset();
      result.applied = 0;
      result.rolledBack = true;
      return result;
    }
  }
  if (batch) batch->Release();
  return result;
}

SqliteRowReader::SqliteRowReader(std::shared_ptr<SqliteDatabase> db, SqliteStatement stmt,
                                   const TableSchema& schema, std::vector<int> key)
    : db_(std::move(db)), stmt_(std::move(stmt)), schema_(schema), key_(std::move(key)) {
  for (const ColumnDef& field : schema_.fields) types_.push_back(field.type);
}

bool SqliteRowReader::Next() {
  if (atEnd_) return false;
  atEnd_ = !stmt_.Step();
  if (!atEnd_) ++row_;
  return !atEnd_;
}

OleVariant SqliteRowReader::Value(int field) const {
  try {
    return stmt_.Value(field, types_[std::size_t(field)]);
  } catch (const Exception& e) {
    throw EDatabaseError(e.Message() + " (" + Place(field) + ")");
  }
}

String SqliteRowReader::Place(int field) const {
  String row;
  for (int k : key_) {
    row += row.empty() ? "" : ", ";
    row += schema_.fields[std::size_t(k)].name + " = ";
    row += stmt_.IsNull(k) ? String("NULL") : String(stmt_.Text(k));
  }
  if (row.empty()) row = "number " + std::to_string(row_);
  const String source = schema_.name.empty() ? String("the query") : "table " + schema_.name;
  return source + ", column " + schema_.fields[std::size_t(field)].name + ", row " + row;
}

std::vector<std::vector<OleVariant>> SqliteRowReader::NextRows(std::int32_t count) {
  std::vector<std::vector<OleVariant>> rows;
  for (std::int32_t n = 0; (count < 0 || n < count) && Next(); ++n) {
    std::vector<OleVariant>& row = rows.emplace_back();
    row.reserve(types_.size());
    for (std::size_t i = 0; i < types_.size(); ++i) row.push_back(Value(int(i)));
  }
  return rows;
}
