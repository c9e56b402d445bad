#include "host/db/sqlite_database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <charconv>

#include "host/db/sqlite_schema.h"
#include "platform/db/provider.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text.h"

namespace {

// How a column of a field type keeps its values in SQLite.
enum class Storage { kAny, kText, kInteger, kBoolean, kFloat, kCurrency, kDate, kTime, kDateTime, kBlob };

Storage StorageOf(TFieldType type) {
  switch (type) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftGuid:
    case ftMemo: case ftFmtMemo: case ftWideMemo: case ftOraClob:
      return Storage::kText;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint:
    case ftLongWord: case ftShortint: case ftByte:
      return Storage::kInteger;
    case ftBoolean: return Storage::kBoolean;
    case ftFloat: case ftSingle: case ftExtended: case ftFMTBcd: return Storage::kFloat;
    case ftCurrency: case ftBCD: return Storage::kCurrency;
    case ftDate: return Storage::kDate;
    case ftTime: return Storage::kTime;
    case ftDateTime: case ftTimeStamp: return Storage::kDateTime;
    case ftBlob: case ftGraphic: case ftBytes: case ftVarBytes: case ftTypedBinary:
    case ftParadoxOle: case ftDBaseOle: case ftOraBlob:
      return Storage::kBlob;
    default: return Storage::kAny;
  }
}

String DateTimeText(TDateTime value, Storage storage) {
  return IsoDateTimeText(value, storage == Storage::kDate   ? DateTextForm::Date
                                : storage == Storage::kTime ? DateTextForm::Time
                                                            : DateTextForm::DateTime);
}

bool IsByteArray(const OleVariant& v) { return v.Type() == (varArray | varByte); }

// The variant that stands for a value of the column's storage class when
// the field type says nothing more.
OleVariant NaturalValue(const SqliteStatement& s, int column) {
  switch (s.ColumnType(column)) {
    case SQLITE_INTEGER: {
      const std::int64_t v = s.Int64(column);
      if (v >= INT32_MIN && v <= INT32_MAX) return OleVariant(std::int32_t(v));
      return OleVariant(v);
    }
    case SQLITE_FLOAT: return OleVariant(s.Double(column));
    case SQLITE_BLOB: return VarArrayFromBytes(s.Blob(column));
    default: return OleVariant(Utf8ToWide(s.Text(column)));
  }
}

// What a failed COMMIT that ended its transaction did, told by SQLite's
// extended result code and the journal mode (as PRAGMA journal_mode spells
// it). With a rollback journal the commit point is the journal's end (its
// deletion in the default mode "delete"): the locks, reads and writes and
// syncs before it leave the journal to undo everything, and only the unlock
// (and the folder's sync once the journal is deleted) come after it. A
// failure at the point itself (the journal's deletion, truncation or
// zeroing) and the writes of a WAL, whose commit frame may be written
// already, leave the outcome unknown, as does any code not named here.
enum class CommitOutcome { kNotCommitted, kCommitted, kUnknown };

CommitOutcome OutcomeOfFailedCommit(int code, std::string_view journalMode) {
  const bool deletes = journalMode == "delete";
  const bool rollbackJournal = !journalMode.empty() && journalMode != "wal";
  switch (code & 0xFF) {
    case SQLITE_BUSY: case SQLITE_LOCKED: case SQLITE_NOMEM: case SQLITE_READONLY: case SQLITE_CANTOPEN:
    case SQLITE_CONSTRAINT:
      return CommitOutcome::kNotCommitted;
    case SQLITE_FULL: return deletes ? CommitOutcome::kNotCommitted : CommitOutcome::kUnknown;
    case SQLITE_IOERR: break;
    default: return CommitOutcome::kUnknown;
  }
  switch (code) {
    case SQLITE_IOERR_READ: case SQLITE_IOERR_SHORT_READ: case SQLITE_IOERR_LOCK: case SQLITE_IOERR_RDLOCK:
    case SQLITE_IOERR_ACCESS: case SQLITE_IOERR_CHECKRESERVEDLOCK: case SQLITE_IOERR_FSTAT: case SQLITE_IOERR_SEEK:
    case SQLITE_IOERR_NOMEM:
      return CommitOutcome::kNotCommitted;
    case SQLITE_IOERR_WRITE: case SQLITE_IOERR_FSYNC:
      return deletes ? CommitOutcome::kNotCommitted : CommitOutcome::kUnknown;
    case SQLITE_IOERR_UNLOCK: return rollbackJournal ? CommitOutcome::kCommitted : CommitOutcome::kUnknown;
    case SQLITE_IOERR_DIR_FSYNC: return deletes ? CommitOutcome::kCommitted : CommitOutcome::kUnknown;
    default: return CommitOutcome::kUnknown;
  }
}

}  // namespace

ESqliteError Failure(sqlite3* db, int code) {
  const int extended = sqlite3_extended_errcode(db);
  const String message = sqlite3_errmsg(db);
  const String file = sqlite3_db_filename(db, "main");
  switch (code & 0xFF) {
    case SQLITE_READONLY:
      if (sqlite3_db_readonly(db, "main") == 1)
        return ESqliteError("The database " + file + " is open read-only: " + message, extended);
      break;
    case SQLITE_BUSY: return ESqliteError("The database " + file + " is locked by another connection: " + message, extended);
    case SQLITE_LOCKED: return ESqliteError("The database " + file + " is locked: " + message, extended);
  }
  return ESqliteError(message, extended);
}

namespace {

class SqliteCommand : public DbCommand {
 public:
  SqliteCommand(SqliteDatabase& db, SqliteStatement stmt)
      : db_(db), stmt_(std::move(stmt)), parameters_(std::size_t(stmt_.ParameterCount())), changes_(!stmt_.ReadOnly()) {}

  std::int64_t Run(std::span<const BoundValue> values, std::optional<std::int64_t>* first) override {
    // SQLite reads bindings only while a run steps, and every run binds its
    // values anew: a run that leaves parameters unbound clears the last
    // run's first, so that none stands for values that are gone.
    if (values.size() < parameters_) stmt_.ClearBindings();
    const ScopeGuard reset([&] { stmt_.Reset(false); });
    for (std::size_t i = 0; i < values.size(); ++i) stmt_.Bind(int(i) + 1, *values[i].value, values[i].type);
    if (stmt_.Step()) {
      if (first) *first = stmt_.Int64(0);
      while (stmt_.Step()) {
      }
    }
    return changes_ ? db_.Changes() : 0;
  }

 private:
  SqliteDatabase& db_;
  SqliteStatement stmt_;
  std::size_t parameters_;
  bool changes_;  // the statement changes the database
};

class SqliteCursor : public DbCursor {
 public:
  explicit SqliteCursor(SqliteStatement stmt) : stmt_(std::move(stmt)) {}

  bool Next() override { return stmt_.Step(); }
  bool IsNull(int column) const override { return stmt_.IsNull(column); }
  String Text(int column) const override { return String(stmt_.Text(column)); }
  OleVariant Value(int column, TFieldType type) const override { return stmt_.Value(column, type); }

  // Straight from SQLite's own value where the field's type allows: dates,
  // which SQLite keeps as texts, and the rarer types go through Value.
  // Each value takes as few calls of the library as it can: every call
  // locks the connection.
  bool Copy(int column, TFieldType type, RowWriter& row) const override {
    switch (StorageOf(type)) {
      case Storage::kInteger:
      case Storage::kBoolean:
      case Storage::kFloat: {
        const SqliteStatement::Number n = stmt_.ColumnNumber(column);
        if (n.type == SQLITE_NULL) return true;
        if (StorageOf(type) == Storage::kFloat) {
          if (type == ftFMTBcd || (n.type != SQLITE_INTEGER && n.type != SQLITE_FLOAT)) return false;
          row.SetFloat(column, n.type == SQLITE_INTEGER ? double(n.integer) : n.real);
        } else if (n.type != SQLITE_INTEGER) {
          return false;
        } else if (StorageOf(type) == Storage::kInteger) {
          row.SetInteger(column, n.integer);
        } else {
          row.SetBoolean(column, n.integer != 0);
        }
        return true;
      }
      case Storage::kText:
      case Storage::kBlob: {
        const std::string_view bytes = StorageOf(type) == Storage::kText ? stmt_.Text(column) : BlobText(column);
        // No bytes: a NULL, or an empty value of any type, which only its type tells apart.
        if (bytes.data() == nullptr && stmt_.ColumnType(column) == SQLITE_NULL) return true;
        row.SetText(column, bytes);
        return true;
      }
      default:
        if (stmt_.ColumnType(column) == SQLITE_NULL) return true;
        return false;
    }
  }

 private:
  std::string_view BlobText(int column) const {
    const std::span<const std::uint8_t> bytes = stmt_.Blob(column);
    return bytes.data() ? std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) : std::string_view();
  }

  SqliteStatement stmt_;
};

}  // namespace

// ---- SqliteStatement ----

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), texts_(std::move(other.texts_)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    texts_ = std::move(other.texts_);
  }
  return *this;
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

void SqliteStatement::Fail(int code) const { throw Failure(sqlite3_db_handle(stmt_), code); }

int SqliteStatement::ParameterCount() const { return sqlite3_bind_parameter_count(stmt_); }

String SqliteStatement::ParameterName(int index) const {
  const char* name = sqlite3_bind_parameter_name(stmt_, index);
  return name ? name : "";
}

void SqliteStatement::BindNull(int index) {
  if (const int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) Fail(rc);
}

void SqliteStatement::BindInt64(int index, std::int64_t value) {
  if (const int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) Fail(rc);
}

void SqliteStatement::BindDouble(int index, double value) {
  if (const int rc = sqlite3_bind_double(stmt_, index, value); rc != SQLITE_OK) Fail(rc);
}

void SqliteStatement::BindText(int index, std::string_view value) {
  const int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) Fail(rc);
}

void SqliteStatement::BindOwnedText(int index, String value) {
  // One slot per parameter, made once, so that the texts never move while bound.
  if (texts_.empty()) texts_.resize(std::size_t(ParameterCount()) + 1);
  if (index < 1 || std::size_t(index) >= texts_.size()) return BindText(index, value);
  String& kept = texts_[std::size_t(index)];
  kept = std::move(value);
  const int rc = sqlite3_bind_text64(stmt_, index, kept.data(), kept.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) Fail(rc);
}

void SqliteStatement::BindBlob(int index, std::span<const std::uint8_t> value) {
  // A zero-length blob is still a blob, not NULL: SQLite needs a non-null pointer for that.
  static const std::uint8_t kNothing = 0;
  const int rc = sqlite3_bind_blob64(stmt_, index, value.empty() ? &kNothing : value.data(), value.size(),
                                     SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) Fail(rc);
}

void SqliteStatement::Bind(int index, const OleVariant& value, TFieldType type) {
  if (value.IsByRef()) return Bind(index, value.Deref(), type);
  const OleVariant& v = value;
  if (v.IsEmpty() || v.IsNull()) return BindNull(index);
  if (v.IsArray() && !IsByteArray(v))
    throw EDatabaseError("A " + VarTypeAsText(v.Type()) + " cannot be stored in a database column");
  if (const TVarType t = v.Type(); t == varUnknown || t == varDispatch || t == varError)
    throw EDatabaseError("A " + VarTypeAsText(t) + " value cannot be stored in a database column");
  Storage storage = StorageOf(type);
  if (storage == Storage::kAny) {
    switch (v.Type()) {
      case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
      case varLongWord: case varInt64:
        storage = Storage::kInteger;
        break;
      case varUInt64:
        // Beyond the signed range a value can only be kept as a number.
        storage = v.AsDouble() > double(INT64_MAX) ? Storage::kFloat : Storage::kInteger;
        break;
      case varBoolean: storage = Storage::kBoolean; break;
      case varSingle: case varDouble: storage = Storage::kFloat; break;
      case varCurrency: storage = Storage::kCurrency; break;
      case varDate: storage = Storage::kDateTime; break;
      default: storage = IsByteArray(v) ? Storage::kBlob : Storage::kText;
    }
  }
  switch (storage) {
    case Storage::kInteger: return BindInt64(index, v.AsInt64());
    case Storage::kBoolean: return BindInt64(index, v.AsBoolean() ? 1 : 0);
    case Storage::kFloat: return BindDouble(index, v.AsDouble());
    case Storage::kCurrency: return BindDouble(index, v.AsCurrency().ToDouble());
    case Storage::kDate: case Storage::kTime: case Storage::kDateTime:
      return BindText(index, DateTimeText(v.AsDateTime(), storage));
    case Storage::kBlob: {
      if (IsByteArray(v)) return BindBlob(index, VarArrayBytes(v));
      const String text = v.AsString();
      return BindBlob(index, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    default:
      if (IsByteArray(v)) {
        const auto bytes = VarArrayBytes(v);
        return BindText(index, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      }
      return BindOwnedText(index, v.AsString());
  }
}

void SqliteStatement::BindTextInPlace(int index, std::string_view value) {
  // An empty text is still a text, not NULL: SQLite needs a non-null pointer for that.
  const int rc = sqlite3_bind_text64(stmt_, index, value.empty() ? "" : value.data(), value.size(), SQLITE_STATIC,
                                     SQLITE_UTF8);
  if (rc != SQLITE_OK) Fail(rc);
}

void SqliteStatement::BindBlobInPlace(int index, std::string_view value) {
  const int rc = sqlite3_bind_blob64(stmt_, index, value.empty() ? "" : value.data(), value.size(), SQLITE_STATIC);
  if (rc != SQLITE_OK) Fail(rc);
}

void SqliteStatement::Bind(int index, const RowValue& value, TFieldType type) {
  using Kind = dbcore::ValueView::Kind;
  // A view binds as it is where the storage takes its kind, and through the
  // variant it stands for, which converts, everywhere else.
  const dbcore::ValueView& view = value.View();
  const Storage storage = StorageOf(type);
  const bool any = storage == Storage::kAny;
  switch (view.kind) {
    case Kind::Null: return BindNull(index);
    case Kind::Integer:
      if (any || storage == Storage::kInteger) return BindInt64(index, view.integer);
      return Bind(index, OleVariant(view.integer), type);
    case Kind::Float:
      if (any || storage == Storage::kFloat) return BindDouble(index, view.number);
      return Bind(index, OleVariant(view.number), type);
    case Kind::Date:
      if (any) return BindText(index, DateTimeText(view.number, Storage::kDateTime));
      if (storage == Storage::kDate || storage == Storage::kTime || storage == Storage::kDateTime)
        return BindText(index, DateTimeText(view.number, storage));
      return Bind(index, OleVariant::FromDate(view.number), type);
    case Kind::Text:
      if (any || storage == Storage::kText) return BindTextInPlace(index, view.bytes);
      if (storage == Storage::kBlob) return BindBlobInPlace(index, view.bytes);
      return Bind(index, OleVariant(String(view.bytes)), type);
    case Kind::Bytes:
      if (any || storage == Storage::kBlob) return BindBlobInPlace(index, view.bytes);
      if (storage == Storage::kText) return BindTextInPlace(index, view.bytes);
      return Bind(index,
                  VarArrayFromBytes(std::span(reinterpret_cast<const std::uint8_t*>(view.bytes.data()), view.bytes.size())),
                  type);
    case Kind::Other: return Bind(index, value.Variant(), type);
  }
}

bool SqliteStatement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail(rc);
}

void SqliteStatement::Reset(bool clearBindings) {
  sqlite3_reset(stmt_);
  if (clearBindings) ClearBindings();
}

void SqliteStatement::ClearBindings() { sqlite3_clear_bindings(stmt_); }

bool SqliteStatement::ReadOnly() const { return sqlite3_stmt_readonly(stmt_) != 0; }

int SqliteStatement::ColumnCount() const { return sqlite3_column_count(stmt_); }

String SqliteStatement::ColumnName(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : "";
}

String SqliteStatement::DeclaredType(int column) const {
  const char* type = sqlite3_column_decltype(stmt_, column);
  return type ? type : "";
}

int SqliteStatement::ColumnType(int column) const { return sqlite3_column_type(stmt_, column); }

SqliteStatement::Number SqliteStatement::ColumnNumber(int column) const {
  // The statement's own value of its current row, read where it lies: a
  // number's type and value are read without a conversion, so nothing is
  // allocated and nothing but this statement is touched.
  sqlite3_value* v = sqlite3_column_value(stmt_, column);
  Number n{sqlite3_value_type(v), 0, 0};
  if (n.type == SQLITE_INTEGER) n.integer = sqlite3_value_int64(v);
  else if (n.type == SQLITE_FLOAT) n.real = sqlite3_value_double(v);
  return n;
}

bool SqliteStatement::IsNull(int column) const { return ColumnType(column) == SQLITE_NULL; }

std::int64_t SqliteStatement::Int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double SqliteStatement::Double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string_view SqliteStatement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(stmt_, column))) : std::string_view();
}

std::span<const std::uint8_t> SqliteStatement::Blob(int column) const {
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  return bytes ? std::span(bytes, std::size_t(sqlite3_column_bytes(stmt_, column))) : std::span<const std::uint8_t>();
}

OleVariant SqliteStatement::Value(int column, TFieldType type) const {
  const int stored = ColumnType(column);
  if (stored == SQLITE_NULL) return OleVariant::Null();
  const bool number = stored == SQLITE_INTEGER || stored == SQLITE_FLOAT;
  switch (StorageOf(type)) {
    case Storage::kText: return OleVariant(Utf8ToWide(Text(column)));
    case Storage::kBlob: return VarArrayFromBytes(Blob(column));
    case Storage::kInteger: {
      const OleVariant v = number ? OleVariant(Int64(column)) : OleVariant(String(Text(column)));
      switch (type) {
        case ftShortint: return VarAsType(v, varShortInt);
        case ftByte: return VarAsType(v, varByte);
        case ftSmallint: return VarAsType(v, varSmallint);
        case ftLargeint: case ftLongWord: return VarAsType(v, varInt64);
        default: return VarAsType(v, varInteger);
      }
    }
    case Storage::kBoolean:
      return number ? OleVariant(Int64(column) != 0) : VarAsType(OleVariant(String(Text(column))), varBoolean);
    case Storage::kFloat:
      return number ? OleVariant(Double(column)) : VarAsType(OleVariant(String(Text(column))), varDouble);
    case Storage::kCurrency: {
      const OleVariant v = number ? OleVariant(Double(column)) : OleVariant(String(Text(column)));
      return VarAsType(v, varCurrency);
    }
    case Storage::kDate: case Storage::kTime: case Storage::kDateTime: {
      if (number) return OleVariant::FromDate(Double(column));
      TDateTime value = 0;
      if (!TryParseIsoDateTime(Text(column), value))
        throw EDatabaseError("'" + String(Text(column)) + "' of column " + ColumnName(column) + " is not a date");
      return OleVariant::FromDate(value);
    }
    default: return NaturalValue(*this, column);
  }
}

// ---- SqliteDatabase ----

SqliteDatabase::SqliteDatabase(const String& path, bool readOnly) : path_(path), readOnly_(readOnly) {
  // SQLite would wait for ever on a FIFO and read a device as a file.
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw ESqliteError("Cannot open the database " + path + ": it is not a regular file", SQLITE_CANTOPEN);
  const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_EXRESCODE;
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    const String message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    throw ESqliteError("Cannot open the database " + path + ": " + message, rc);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
  try {
    // SQLite opens lazily: reading the schema is what tells a database from
    // any other file.
    Execute("SELECT count(*) FROM sqlite_master");
  } catch (const ESqliteError& e) {
    sqlite3_close_v2(db_);
    throw ESqliteError("Cannot open the database " + path + ": " + e.Message(), e.Code());
  }
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close_v2(db_); }

SqliteStatement SqliteDatabase::PrepareNext(std::string_view& sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) throw Failure(db_, rc);
  sql.remove_prefix(std::size_t(tail - sql.data()));
  return SqliteStatement(stmt);
}

SqliteStatement SqliteDatabase::Prepare(std::string_view sql) {
  SqliteStatement stmt = PrepareNext(sql);
  if (!stmt) throw ESqliteError("No SQL statement to run", SQLITE_MISUSE);
  if (PrepareNext(sql)) throw ESqliteError("Only one SQL statement may be given here", SQLITE_MISUSE);
  return stmt;
}

void SqliteDatabase::Execute(std::string_view sql) {
  while (!sql.empty()) {
    SqliteStatement stmt = PrepareNext(sql);
    if (!stmt) break;
    while (stmt.Step()) {
    }
  }
}

std::int64_t SqliteDatabase::ExecuteWithParams(std::string_view sql, std::span<const SqlParam> params) {
  std::size_t bare = 0;
  std::int64_t changed = 0;
  while (!sql.empty()) {
    SqliteStatement stmt = PrepareNext(sql);
    if (!stmt) break;
    for (int i = 1; i <= stmt.ParameterCount(); ++i) {
      const String placeholder = stmt.ParameterName(i);
      const SqlParam& param = ResolveParam(placeholder.empty() ? "?" : placeholder, params, bare);
      stmt.Bind(i, param.value, param.type);
    }
    // The count of the last change stays until the next one: only a
    // statement that moved the total changed rows.
    const std::int64_t before = TotalChanges();
    while (stmt.Step()) {
    }
    if (TotalChanges() != before) changed += Changes();
  }
  return changed;
}

std::int64_t SqliteDatabase::Changes() const { return sqlite3_changes64(db_); }

std::int64_t SqliteDatabase::TotalChanges() const { return sqlite3_total_changes64(db_); }

std::int64_t SqliteDatabase::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

bool SqliteDatabase::InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

void SqliteDatabase::Commit() {
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return;
  const int code = sqlite3_extended_errcode(db_);
  String reason = sqlite3_errmsg(db_);
  if ((code & 0xFF) == SQLITE_BUSY) reason = "it is locked by another connection (" + reason + ")";
  // A busy COMMIT leaves the transaction open, none of it committed.
  if (InTransaction()) throw ENotCommitted(path_, reason, code);
  String journalMode;
  try {
    SqliteStatement mode = Prepare("PRAGMA main.journal_mode");
    if (mode.Step()) journalMode = String(mode.Text(0));
  } catch (const ESqliteError&) {
    // A connection that cannot say its journal mode leaves the outcome unknown.
  }
  switch (OutcomeOfFailedCommit(code, journalMode)) {
    case CommitOutcome::kCommitted: return;
    case CommitOutcome::kNotCommitted: throw ENotCommitted(path_, reason, code);
    case CommitOutcome::kUnknown: throw ECommitInDoubt(path_, reason + " at the commit");
  }
}

int SqliteDatabase::MaxParameters() const { return sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1); }

// SQLite undoes a failed statement alone: every statement may run again.
DbCommand& SqliteDatabase::Command(const String& sql, Rerun) {
  auto it = commands_.find(sql);
  if (it == commands_.end()) it = commands_.emplace(sql, std::make_unique<SqliteCommand>(*this, Prepare(sql))).first;
  return *it->second;
}

std::unique_ptr<DbCursor> SqliteDatabase::Open(const String& sql, std::span<const BoundValue> values) {
  SqliteStatement stmt = Prepare(sql);
  for (std::size_t i = 0; i < values.size(); ++i) stmt.Bind(int(i) + 1, *values[i].value, values[i].type);
  return std::make_unique<SqliteCursor>(std::move(stmt));
}

bool SqliteDatabase::TableExists(std::string_view table, bool temporary) {
  return ::TableExists(*this, table, temporary ? "temp" : "main");
}
std::vector<String> SqliteDatabase::TableColumns(std::string_view table) { return ::TableColumns(*this, table); }
void SqliteDatabase::CreateTable(const TableSchema& schema, bool temporary) {
  ::CreateTable(*this, schema, temporary ? "temp" : "main");
}
void SqliteDatabase::DropTable(const TableSchema& schema) { ::DropTable(*this, schema); }
TableSchema SqliteDatabase::QuerySchema(std::string_view sql) { return ::QuerySchema(*this, sql); }
std::int64_t SqliteDatabase::CountRows(std::string_view table) { return ::CountRows(*this, table); }
