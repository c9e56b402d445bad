#include "host/db/row_source.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <exception>
#include <optional>

#include "platform/db/provider.h"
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

String ValueText(const RowValue& value) {
  if (value.IsNull()) return "NULL";
  if (!value.IsView()) return VarToStr(value.Variant());
  const dbcore::ValueView& view = value.View();
  switch (view.kind) {
    case dbcore::ValueView::Kind::Integer: return std::to_string(view.integer);
    case dbcore::ValueView::Kind::Text: return String(view.bytes);
    default: return VarToStr(OleVariant(view.number));
  }
}

// "table T" (or "the query") for messages about the rows of `schema`.
String RowsName(const TableSchema& schema) {
  return schema.name.empty() ? String("the query") : "table " + schema.name;
}

// Runs `step`. A lock that keeps it from the rows (another connection's,
// on SQLite past the busy timeout) is reported with the rows' table as well
// as the database, which the engine names.
template <class F>
decltype(auto) NamingLocks(const TableSchema& schema, F&& step) {
  try {
    return step();
  } catch (const EEngineError& e) {
    const int primary = e.Code() & 0xFF;
    if (primary != SQLITE_BUSY && primary != SQLITE_LOCKED) throw;
    throw EEngineError(e.Message() + " (" + RowsName(schema) + ")", e.Code());
  }
}

// Runs `step`, a step of applying one change, and answers whether it went
// through. An abort passes (it stops the whole batch); anything else is a
// refusal of the change, handed to `refused` while it is being handled.
template <class Step, class Refused>
bool Refusing(Step&& step, Refused&& refused) {
  try {
    step();
    return true;
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    refused(e);
    return false;
  }
}

}  // namespace

TableRows::TableRows(std::shared_ptr<DbEngine> db, TableSchema schema, RowScope scope)
    : TableRows(db, std::move(schema), std::move(scope), !db->ReadOnly()) {}

TableRows::TableRows(std::shared_ptr<DbEngine> db, TableSchema schema, RowScope scope, bool changeable)
    : db_(std::move(db)),
      schema_(std::move(schema)),
      key_(schema_.KeyFields()),
      scope_(std::move(scope)),
      changeable_(changeable) {
  for (std::size_t i = 0; i < schema_.fields.size(); ++i)
    if (schema_.fields[i].autoIncrement) numbered_ = int(i);
}

std::unique_ptr<TableRows> TableRows::ForQuery(std::shared_ptr<DbEngine> db, std::string_view sql,
                                               std::int32_t skipRecords, std::int32_t maxRecords) {
  // The text goes inside "SELECT * FROM (...)" when rows are selected or
  // counted: no semicolon may end it there.
  while (!sql.empty() && (sql.back() == ';' || static_cast<unsigned char>(sql.back()) <= ' ')) sql.remove_suffix(1);
  TableSchema schema = db->QuerySchema(sql);
  auto source = std::make_unique<TableRows>(std::move(db), std::move(schema));
  source->query_ = String(sql);
  source->skip_ = std::max(skipRecords, 0);
  source->max_ = std::max(maxRecords, 0);
  return source;
}

std::vector<FieldMatch> TableRows::ParseParams(const OleVariant& params) const {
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

std::unique_ptr<RowReader> TableRows::Read(std::span<const FieldMatch> matches) {
  std::vector<FieldMatch> all = scope_.fixed;
  all.insert(all.end(), matches.begin(), matches.end());
  std::vector<RowValue> values;
  std::vector<BoundValue> bound;
  values.reserve(all.size() + 2);
  String where;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const ColumnDef& field = schema_.fields[std::size_t(all[i].field)];
    where += (i ? " AND " : " WHERE ") + db_->Name(field.name) + " = " + db_->Placeholder(int(i) + 1);
    values.emplace_back(all[i].value);
    bound.push_back({&values.back(), field.type});
  }
  String sql;
  if (!query_.empty()) {
    const bool limited = skip_ > 0 || max_ > 0;
    // A line break before the closing parenthesis ends a comment the text may end with.
    sql = all.empty() && !limited ? query_ : "SELECT * FROM (" + query_ + "\n) AS query_rows" + where;
    auto limit = [&](const char* clause, std::int32_t n) {
      if (n <= 0) return;
      values.emplace_back(OleVariant(std::int64_t(n)));
      bound.push_back({&values.back(), ftLargeint});
      sql += String(clause) + db_->Placeholder(int(bound.size()));
    };
    limit(" LIMIT ", max_);
    limit(" OFFSET ", skip_);
  } else {
    sql = "SELECT ";
    for (std::size_t i = 0; i < schema_.fields.size(); ++i) sql += (i ? ", " : "") + db_->Name(schema_.fields[i].name);
    sql += " FROM " + db_->Name(schema_.name) + where;
    const std::vector<int>& order = scope_.order.empty() ? key_ : scope_.order;
    for (std::size_t i = 0; i < order.size(); ++i)
      sql += (i ? ", " : " ORDER BY ") + db_->Name(schema_.fields[std::size_t(order[i])].name);
  }
  return std::make_unique<RowReader>(db_, NamingLocks(schema_, [&] { return db_->Open(sql, bound); }), schema_, key_);
}

std::optional<std::int64_t> TableRows::Apply(const RowChange& change) {
  if (!query_.empty()) throw EEngineError("The rows of a query cannot be changed", SQLITE_READONLY);
  if (!changeable_) throw EEngineError(db_->ReadOnlyMessage(), SQLITE_READONLY);
  return NamingLocks(schema_, [&]() -> std::optional<std::int64_t> {
    if (change.kind == ChangeKind::kInsert) return Insert(change);
    ModifyOrDelete(change);
    return std::nullopt;
  });
}

TableRows::InsertStatements& TableRows::InsertsFor(const RowChange& change) {
  const std::size_t count = schema_.fields.size();
  // A batch of inserts mostly gives the same fields each time: the last
  // statements serve again, found without building anything.
  bool same = lastInserts_ != nullptr;
  for (std::size_t i = 0; same && i < count; ++i) same = (lastInserts_->given[i] == '+') == Gives(change, i);
  if (same) return *lastInserts_;
  String given(count, '-');
  for (std::size_t i = 0; i < count; ++i)
    if (Gives(change, i)) given[i] = '+';
  auto it = inserts_.find(given);
  if (it == inserts_.end()) {
    InsertStatements statements;
    statements.given = given;
    statements.fields = std::size_t(std::count(given.begin(), given.end(), '+'));
    // Rows in one statement save the engine's cost per statement; a table
    // that numbers its rows needs each number back with its own row.
    if (numbered_ < 0 && statements.fields > 0)
      statements.maxRows = std::bit_floor(
          std::clamp<std::size_t>(std::size_t(db_->MaxParameters()) / statements.fields, 1, kRunRows));
    it = inserts_.emplace(std::move(given), std::move(statements)).first;
  }
  lastInserts_ = &it->second;
  return *lastInserts_;
}

DbCommand& TableRows::InsertCommand(InsertStatements& statements, std::size_t rows) {
  const std::size_t at = std::size_t(std::countr_zero(rows));
  if (at < statements.byRows.size() && statements.byRows[at]) return *statements.byRows[at];
  String columns, values;
  int bound = 0;
  for (std::size_t i = 0; i < statements.given.size(); ++i)
    if (statements.given[i] == '+') columns += (columns.empty() ? "" : ", ") + db_->Name(schema_.fields[i].name);
  for (std::size_t row = 0; row < rows; ++row) {
    values += row ? ", (" : "(";
    for (std::size_t f = 0; f < statements.fields; ++f) values += (f ? ", " : "") + db_->Placeholder(++bound);
    values += ")";
  }
  const String table = db_->Name(schema_.name);
  String sql = bound ? "INSERT INTO " + table + " (" + columns + ") VALUES " + values
                     : "INSERT INTO " + table + " DEFAULT VALUES";
  // A row numbered by the database would get another number if it ran again.
  if (numbered_ >= 0) sql += " RETURNING " + db_->Name(schema_.fields[std::size_t(numbered_)].name);
  if (statements.byRows.size() <= at) statements.byRows.resize(at + 1, nullptr);
  statements.byRows[at] = &db_->Command(sql, numbered_ >= 0 ? Rerun::kOnce : Rerun::kAlike);
  return *statements.byRows[at];
}

std::optional<std::int64_t> TableRows::Insert(const RowChange& change) {
  InsertStatements& statements = InsertsFor(change);
  bound_.clear();
  for (std::size_t i = 0; i < statements.given.size(); ++i)
    if (statements.given[i] == '+') bound_.push_back({&change.values[i], schema_.fields[i].type});
  std::optional<std::int64_t> assigned;
  InsertCommand(statements, 1).Run(bound_, numbered_ >= 0 ? &assigned : nullptr);
  return assigned;
}

void TableRows::InsertRun(std::span<const RowChange* const> run, InsertStatements& statements) {
  bound_.clear();
  for (const RowChange* change : run)
    for (std::size_t i = 0; i < statements.given.size(); ++i)
      if (statements.given[i] == '+') bound_.push_back({&change->values[i], schema_.fields[i].type});
  InsertCommand(statements, run.size()).Run(bound_);
}

std::vector<int> TableRows::RowFields(const RowChange& change) const {
  if (!key_.empty()) return key_;
  std::vector<int> fields;
  for (std::size_t i = 0; i < schema_.fields.size(); ++i)
    if (IsComparable(schema_.fields[i].type) && !ValueAt(change.original, i).IsEmpty()) fields.push_back(int(i));
  return fields;
}

String TableRows::RowName(const RowChange& change) const {
  String name;
  for (int field : RowFields(change))
    name += (name.empty() ? "" : ", ") + schema_.fields[std::size_t(field)].name + " = " +
            ValueText(ValueAt(change.original, std::size_t(field)));
  return name;
}

String TableRows::Where(const RowChange& change, const std::vector<int>& fields,
                       std::vector<BoundValue>& bound) const {
  String where;
  for (int field : fields) {
    const RowValue& value = ValueAt(change.original, std::size_t(field));
    const String column = db_->Name(schema_.fields[std::size_t(field)].name);
    where += (where.empty() ? "" : " AND ");
    // "=" where a value is given, so that an index finds the row on every engine.
    if (value.IsNull()) {
      where += column + " IS NULL";
      continue;
    }
    bound.push_back({&value, schema_.fields[std::size_t(field)].type});
    where += column + " = " + db_->Placeholder(int(bound.size()));
  }
  return where;
}

std::int64_t TableRows::Matching(const RowChange& change, const std::vector<int>& fields) {
  std::vector<BoundValue> bound;
  const String where = Where(change, fields, bound);
  std::optional<std::int64_t> count;
  db_->Command("SELECT count(*) FROM (SELECT 1 FROM " + db_->Name(schema_.name) + " WHERE " + where +
                   " LIMIT 2) AS found",
               Rerun::kAlike)
      .Run(bound, &count);
  return count.value_or(0);
}

void TableRows::ModifyOrDelete(const RowChange& change) {
  const bool modify = change.kind == ChangeKind::kModify;
  std::vector<int> assigned;
  if (modify) {
    for (std::size_t i = 0; i < schema_.fields.size(); ++i)
      if (!schema_.fields[i].autoIncrement && !ValueAt(change.values, i).IsEmpty()) assigned.push_back(int(i));
    if (assigned.empty()) return;
  }
  const std::vector<int> rowFields = RowFields(change);
  const char* what = modify ? "change" : "delete";
  if (rowFields.empty())
    throw EEngineError("The row to change in table " + schema_.name + " cannot be told from the others: no field names it",
                       SQLITE_CONSTRAINT);
  // The row as the change found it: its key, and the fields it changes.
  std::vector<int> found = rowFields;
  for (int field : assigned)
    if (IsComparable(schema_.fields[std::size_t(field)].type) &&
        !ValueAt(change.original, std::size_t(field)).IsEmpty() &&
        std::find(found.begin(), found.end(), field) == found.end())
      found.push_back(field);
  auto refuse = [&](std::int64_t byKey) {
    const String row = " in table " + schema_.name + " (" + RowName(change) + ")";
    if (byKey == 0)
      throw EEngineError(String("The row to ") + what + row +
                             " was not found: it has been changed or deleted since it was read",
                         SQLITE_NOTFOUND);
    throw EEngineError(String("The row to ") + what + row +
                           " was changed by someone else since it was read; the change was refused so as not to "
                           "overwrite theirs",
                       SQLITE_NOTFOUND);
  };
  // The row must be there, as it was read, and be the only one, before anything changes.
  if (const std::int64_t rows = Matching(change, rowFields); rows > 1)
    throw EEngineError(String("The row to ") + what + " in table " + schema_.name +
                           " is not unique: more than one row has the same key",
                       SQLITE_CONSTRAINT);
  else if (rows == 0)
    refuse(0);

  std::vector<BoundValue> bound;
  String set, where;
  for (int field : assigned) {
    bound.push_back({&change.values[std::size_t(field)], schema_.fields[std::size_t(field)].type});
    set += (set.empty() ? "" : ", ") + db_->Name(schema_.fields[std::size_t(field)].name) + " = " +
           db_->Placeholder(int(bound.size()));
  }
  where = Where(change, found, bound);
  const String table = db_->Name(schema_.name);
  // The change's own conditions find the row as it was read (also when
  // another client changed it since the check above), or it is refused.
  const std::int64_t changed =
      db_->Command(modify ? "UPDATE " + table + " SET " + set + " WHERE " + where : "DELETE FROM " + table + " WHERE " + where,
                   Rerun::kAlike)
          .Run(bound);
  if (changed == 0) refuse(Matching(change, rowFields));
}

ApplyResult TableRows::ApplyAll(std::span<const RowChange> changes, std::int32_t maxErrors) {
  class Feed : public ChangeFeed {
   public:
    Feed(DbEngine& db, std::span<const RowChange> changes, std::int32_t maxErrors, bool inBatch)
        : db_(db), changes_(changes), maxErrors_(maxErrors), inBatch_(inBatch) {}
    const RowChange& Make(std::size_t index, RowChange&) override { return changes_[index]; }
    void Applied(std::size_t, std::optional<std::int64_t>) override { ++result.applied; }
    bool Refused(std::size_t index, const std::exception& failure) override {
      if (const auto* e = dynamic_cast<const EEngineError*>(&failure)) {
        result.rejected.push_back({index, e->Message(), e->Code()});
      } else if (const auto* other = dynamic_cast<const Exception*>(&failure)) {
        // A value that does not convert to its field's type.
        result.rejected.push_back({index, other->Message(), SQLITE_MISMATCH});
      } else {
        // No failure of the system's own (out of memory, say): it stops the
        // batch, undone, and leaves ApplyAll as it came.
        fault = std::current_exception();
        return false;
      }
      const bool tooMany = maxErrors_ >= 0 && result.rejected.size() > std::size_t(maxErrors_);
      // Some failures (a full disk, a lost connection) end the transaction by themselves.
      const bool lost = inBatch_ && !db_.InTransaction();
      result.rolledBack = tooMany || lost;
      return !result.rolledBack;
    }

    ApplyResult result;
    std::exception_ptr fault;

   private:
    DbEngine& db_;
    std::span<const RowChange> changes_;
    std::int32_t maxErrors_;
    bool inBatch_;
  };
  std::optional<DbSavepoint> batch;
  if (Changeable()) batch.emplace(*db_);
  Feed feed(*db_, changes, maxErrors, batch.has_value());
  ApplyEach(changes.size(), feed);
  if (feed.fault) std::rethrow_exception(feed.fault);
  if (feed.result.rolledBack) {
    batch.reset();
    feed.result.applied = 0;
    return feed.result;
  }
  if (batch) batch->Release();
  return feed.result;
}

void TableRows::ApplyEach(std::size_t count, ChangeFeed& feed) {
  if (buffers_.size() < kRunRows) buffers_.resize(kRunRows, RowChange{ChangeKind::kInsert, {}, {}});
  // Makes and applies change `index` alone; answers whether to go on.
  auto one = [&](std::size_t index, RowChange& buffer, const RowChange* made) {
    std::optional<std::int64_t> numbered;
    bool goOn = true;
    if (!Refusing([&] { numbered = Apply(made ? *made : feed.Make(index, buffer)); },
                  [&](const std::exception& e) { goOn = feed.Refused(index, e); }))
      return goOn;
    feed.Applied(index, numbered);
    return true;
  };
  const bool runs = Changeable();
  std::size_t next = 0;
  while (next < count) {
    const std::size_t start = next;
    const RowChange* first = nullptr;
    bool goOn = true;
    if (!Refusing([&] { first = &feed.Make(start, buffers_[0]); },
                  [&](const std::exception& e) { goOn = feed.Refused(start, e); })) {
      if (!goOn) return;
      ++next;
      continue;
    }
    InsertStatements* statements =
        runs && first->kind == ChangeKind::kInsert ? &InsertsFor(*first) : nullptr;
    if (!statements || statements->maxRows < 2) {
      if (!one(start, buffers_[0], first)) return;
      ++next;
      continue;
    }
    // The inserts that follow with the same fields; a change that is not
    // one of them (or is refused as it is made) starts what comes next.
    run_.assign(1, first);
    while (run_.size() < statements->maxRows && start + run_.size() < count) {
      const RowChange* change = nullptr;
      // Refused when it comes again on its own.
      if (!Refusing([&] { change = &feed.Make(start + run_.size(), buffers_[run_.size()]); },
                    [](const std::exception&) {}))
        break;
      if (change->kind != ChangeKind::kInsert || &InsertsFor(*change) != statements) break;
      run_.push_back(change);
    }
    lastInserts_ = statements;
    next = start + run_.size();
    // The run in statements of 2^k rows, the largest first.
    for (std::size_t done = 0; done < run_.size();) {
      const std::size_t rows = std::bit_floor(run_.size() - done);
      const std::size_t at = start + done;
      const std::span<const RowChange* const> part(run_.data() + done, rows);
      done += rows;
      if (rows == 1) {
        if (!one(at, buffers_[done - 1], part[0])) return;
        continue;
      }
      const bool inTransaction = db_->InTransaction();
      bool ended = false;  // the failure ended the transaction
      if (!Refusing([&] { NamingLocks(schema_, [&] { InsertRun(part, *statements); }); },
                    [&](const std::exception& e) {
                      ended = inTransaction && !db_->InTransaction();
                      if (ended) goOn = feed.Refused(at, e);
                    })) {
        if (ended) {
          // Nothing can be tried again; the changes after the first are made anew.
          if (!goOn) return;
          next = at + 1;
          break;
        }
        // Undone whole: each row again on its own, made anew, so that a
        // feed's own refusals come as they would have.
        for (std::size_t k = 0; k < rows; ++k)
          if (!one(at + k, buffers_[done - rows + k], nullptr)) return;
        continue;
      }
      for (std::size_t k = 0; k < rows; ++k) feed.Applied(at + k, std::nullopt);
    }
  }
}

RowReader::RowReader(std::shared_ptr<DbEngine> db, std::unique_ptr<DbCursor> cursor, const TableSchema& schema,
                     std::vector<int> key)
    : db_(std::move(db)), cursor_(std::move(cursor)), schema_(schema), key_(std::move(key)) {
  for (const ColumnDef& field : schema_.fields) types_.push_back(field.type);
}

bool RowReader::Next() {
  if (atEnd_) return false;
  atEnd_ = !NamingLocks(schema_, [&] { return cursor_->Next(); });
  if (!atEnd_) ++row_;
  return !atEnd_;
}

OleVariant RowReader::Value(int field) const {
  try {
    return cursor_->Value(field, types_[std::size_t(field)]);
  } catch (const Exception& e) {
    throw EDatabaseError(e.Message() + " (" + Place(field) + ")");
  }
}

void RowReader::CopyRow(RowWriter& row) const {
  for (int i = 0; i < int(types_.size()); ++i)
    if (!cursor_->Copy(i, types_[std::size_t(i)], row)) row.SetValue(i, Value(i));
}

String RowReader::Place(int field) const {
  String row;
  for (int k : key_) {
    row += row.empty() ? "" : ", ";
    row += schema_.fields[std::size_t(k)].name + " = ";
    row += cursor_->IsNull(k) ? String("NULL") : cursor_->Text(k);
  }
  if (row.empty()) row = "number " + std::to_string(row_);
  return RowsName(schema_) + ", column " + schema_.fields[std::size_t(field)].name + ", row " + row;
}

std::vector<std::vector<OleVariant>> RowReader::NextRows(std::int32_t count) {
  std::vector<std::vector<OleVariant>> rows;
  for (std::int32_t n = 0; (count < 0 || n < count) && Next(); ++n) {
    std::vector<OleVariant>& row = rows.emplace_back();
    row.reserve(types_.size());
    for (std::size_t i = 0; i < types_.size(); ++i) row.push_back(Value(int(i)));
  }
  return rows;
}
