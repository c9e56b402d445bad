#include "host/db/sqlite_schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

#include "platform/rtl/text.h"

namespace {

bool IsIntegerType(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint:
    case ftLongWord: case ftShortint: case ftByte:
      return true;
    default: return false;
  }
}

// Types whose values are raw bytes (BLOB storage), as opposed to texts.
bool IsBinaryType(TFieldType type) {
  switch (type) {
    case ftBlob: case ftGraphic: case ftBytes: case ftVarBytes: case ftTypedBinary:
    case ftParadoxOle: case ftDBaseOle: case ftOraBlob:
      return true;
    default: return false;
  }
}

String Sized(const char* type, std::int32_t size) {
  return size > 0 ? String(type) + "(" + std::to_string(size) + ")" : String(type);
}

bool HasControlCharacters(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The index that becomes the PRIMARY KEY: the first one marked primary that
// is not a full-text index.
const TableIndex* PrimaryIndex(const TableSchema& schema) {
  for (const TableIndex& index : schema.indexes)
    if ((index.options & kIndexPrimary) && !(index.options & kIndexFullText)) return &index;
  return nullptr;
}

// A primary key SQLite keeps as the row id: one integer field, ascending.
bool IsRowIdKey(const TableSchema& schema, const TableIndex* primary) {
  if (!primary || primary->fields.size() != 1 || (primary->options & kIndexDescending)) return false;
  return IsIntegerType(schema.fields[std::size_t(schema.FieldIndex(primary->fields[0]))].type);
}

// The field names of an index as SQL, in the spelling of the table's fields.
String IndexedColumns(const TableSchema& schema, const TableIndex& index, bool withOrder) {
  String sql;
  for (const String& field : index.fields) {
    if (!sql.empty()) sql += ", ";
    sql += QuoteIdentifier(schema.fields[std::size_t(schema.FieldIndex(field))].name);
    if (!withOrder) continue;
    if (index.options & kIndexCaseInsensitive) sql += " COLLATE NOCASE";
    if (index.options & kIndexDescending) sql += " DESC";
  }
  return sql;
}

String CreateTableSql(const TableSchema& schema, std::string_view schemaName) {
  const TableIndex* primary = PrimaryIndex(schema);
  const bool rowIdKey = IsRowIdKey(schema, primary);
  String sql = "CREATE TABLE " + QuoteIdentifier(schemaName) + "." + QuoteIdentifier(schema.name) + " (";
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    const ColumnDef& field = schema.fields[i];
    if (i) sql += ", ";
    sql += QuoteIdentifier(field.name) + " ";
    if (rowIdKey && SameText(field.name, primary->fields[0])) {
      // Only this exact spelling makes the column the row id.
      sql += "INTEGER PRIMARY KEY";
      if (field.autoIncrement) sql += " AUTOINCREMENT";
    } else {
      sql += DeclaredType(field);
    }
    if (field.required) sql += " NOT NULL";
  }
  if (primary && !rowIdKey) sql += ", PRIMARY KEY (" + IndexedColumns(schema, *primary, true) + ")";
  return sql + ")";
}

std::vector<String> FullTextSql(const TableSchema& schema, const TableIndex& index, std::string_view schemaName) {
  const String fts = QuoteIdentifier(FullTextTableName(schema, index));
  const String table = QuoteIdentifier(schema.name);
  const String columns = IndexedColumns(schema, index, false);
  String newValues, oldValues;
  for (const String& field : index.fields) {
    const String column = QuoteIdentifier(schema.fields[std::size_t(schema.FieldIndex(field))].name);
    newValues += ", new." + column;
    oldValues += ", old." + column;
  }
  const String insert = "INSERT INTO " + fts + "(rowid, " + columns + ") VALUES (new.rowid" + newValues + ");";
  const String remove = "INSERT INTO " + fts + "(" + fts + ", rowid, " + columns + ") VALUES ('delete', old.rowid" +
                        oldValues + ");";
  const String triggerPrefix = QuoteIdentifier(schemaName) + ".";
  const String base = FullTextTableName(schema, index);
  auto trigger = [&](const char* suffix, const char* event, const String& body) {
    return "CREATE TRIGGER " + triggerPrefix + QuoteIdentifier(base + suffix) + " AFTER " + event + " ON " + table +
           " BEGIN " + body + " END";
  };
  return {
      "CREATE VIRTUAL TABLE " + QuoteIdentifier(schemaName) + "." + fts + " USING fts5(" + columns +
          ", content=" + QuoteLiteral(schema.name) + ")",
      trigger("_insert", "INSERT", insert),
      trigger("_delete", "DELETE", remove),
      trigger("_update", "UPDATE", remove + " " + insert),
  };
}

String AsciiUpper(std::string_view text) {
  String upper;
  for (char c : text) upper += char(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The numbers in the parentheses of a declared type: "DECIMAL(18,4)" gives 18 and 4.
std::vector<std::int32_t> TypeArguments(std::string_view declared) {
  std::vector<std::int32_t> numbers;
  const std::size_t open = declared.find('(');
  if (open == std::string_view::npos) return numbers;
  std::int32_t value = 0;
  bool inNumber = false;
  for (char c : declared.substr(open + 1)) {
    if (c >= '0' && c <= '9') {
      value = std::min(value * 10 + (c - '0'), 1 << 20);
      inNumber = true;
    } else if (inNumber) {
      numbers.push_back(value);
      value = 0;
      inNumber = false;
    }
  }
  return numbers;
}

}  // namespace

String DeclaredType(const ColumnDef& column) {
  switch (column.type) {
    case ftString: return Sized("VARCHAR", column.size);
    case ftFixedChar: return Sized("CHAR", column.size);
    case ftWideString: return Sized("NVARCHAR", column.size);
    case ftFixedWideChar: return Sized("NCHAR", column.size);
    case ftGuid: return "GUID";
    case ftMemo: case ftFmtMemo: return "TEXT";
    case ftWideMemo: return "NTEXT";
    case ftOraClob: return "CLOB";
    case ftSmallint: return "SMALLINT";
    case ftInteger: case ftAutoInc: return "INTEGER";
    case ftWord: return "UNSIGNED SMALLINT";
    case ftLargeint: return "BIGINT";
    case ftLongWord: return "UNSIGNED INTEGER";
    case ftShortint: return "TINYINT";
    case ftByte: return "UNSIGNED TINYINT";
    case ftBoolean: return "BOOLEAN";
    case ftFloat: return "DOUBLE";
    case ftSingle: return "FLOAT";
    case ftExtended: return "REAL";
    case ftCurrency: return "CURRENCY";
    case ftBCD: return "DECIMAL(18," + std::to_string(std::clamp(column.size, 0, 18)) + ")";
    case ftFMTBcd: return "NUMERIC(32," + std::to_string(std::clamp(column.size, 0, 32)) + ")";
    case ftDate: return "DATE";
    case ftTime: return "TIME";
    case ftDateTime: return "DATETIME";
    case ftTimeStamp: return "TIMESTAMP";
    case ftBytes: return Sized("BINARY", column.size);
    case ftVarBytes: return Sized("VARBINARY", column.size);
    case ftGraphic: return "GRAPHIC";
    case ftBlob: case ftTypedBinary: case ftParadoxOle: case ftDBaseOle: case ftOraBlob: return "BLOB";
    default: return String();
  }
}

ColumnDef ColumnOfDeclaredType(String name, std::string_view declared, int stored) {
  ColumnDef column;
  column.name = std::move(name);
  const String upper = AsciiUpper(declared);
  const String base = Trim(upper.substr(0, upper.find('(')));
  const std::vector<std::int32_t> args = TypeArguments(declared);
  const std::int32_t first = args.empty() ? 0 : args[0];
  const std::int32_t last = args.empty() ? 0 : args.back();
  // Character types without a length get the usual 255.
  const std::int32_t length = first > 0 ? first : 255;
  struct Named {
    const char* name;
    TFieldType type;
  };
  static const Named kOwn[] = {
      {"VARCHAR", ftString}, {"CHAR", ftFixedChar}, {"NVARCHAR", ftWideString}, {"NCHAR", ftFixedWideChar},
      {"GUID", ftGuid}, {"TEXT", ftMemo}, {"NTEXT", ftWideMemo}, {"CLOB", ftMemo},
      {"SMALLINT", ftSmallint}, {"INTEGER", ftInteger}, {"UNSIGNED SMALLINT", ftWord}, {"BIGINT", ftLargeint},
      {"UNSIGNED INTEGER", ftLongWord}, {"TINYINT", ftShortint}, {"UNSIGNED TINYINT", ftByte},
      {"BOOLEAN", ftBoolean}, {"DOUBLE", ftFloat}, {"FLOAT", ftFloat}, {"REAL", ftFloat},
      {"CURRENCY", ftCurrency}, {"DECIMAL", ftBCD}, {"NUMERIC", ftFMTBcd}, {"DATE", ftDate}, {"TIME", ftTime},
      {"DATETIME", ftDateTime}, {"TIMESTAMP", ftTimeStamp}, {"BLOB", ftBlob}, {"GRAPHIC", ftGraphic},
      {"BINARY", ftBytes}, {"VARBINARY", ftVarBytes},
  };
  for (const Named& own : kOwn) {
    if (base != own.name) continue;
    column.type = own.type;
    switch (own.type) {
      case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftBytes: case ftVarBytes:
        column.size = length;
        break;
      case ftGuid: column.size = 38; break;
      case ftBCD: case ftFMTBcd:
        if (args.size() < 2) column.type = ftFloat;
        else column.size = last;
        break;
      default: break;
    }
    return column;
  }
  // SQLite's affinity rules, in their order.
  if (upper.find("INT") != String::npos) {
    column.type = ftLargeint;
  } else if (upper.find("CHAR") != String::npos || upper.find("CLOB") != String::npos ||
             upper.find("TEXT") != String::npos) {
    column.type = first > 0 ? ftWideString : ftWideMemo;
    column.size = first;
  } else if (upper.empty() || upper.find("BLOB") != String::npos) {
    switch (stored) {
      case SQLITE_INTEGER: column.type = ftLargeint; break;
      case SQLITE_FLOAT: column.type = ftFloat; break;
      case SQLITE_BLOB: column.type = ftBlob; break;
      default: column.type = upper.empty() ? ftWideMemo : ftBlob;
    }
  } else {
    column.type = ftFloat;
  }
  return column;
}

void CheckTableSchema(const TableSchema& schema) {
  const String& table = schema.name;
  auto fail = [&](const String& why) { throw EDatabaseError(why); };
  auto checkName = [&](const String& name) {
    if (HasControlCharacters(name)) fail("The name '" + name + "' holds control characters");
  };
  if (table.empty()) fail("The table has no name");
  checkName(table);
  if (schema.fields.empty()) fail("The table " + table + " has no data fields");
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    const ColumnDef& field = schema.fields[i];
    if (field.name.empty()) fail("Field " + std::to_string(i + 1) + " of table " + table + " has no name");
    checkName(field.name);
    if (DeclaredType(field).empty())
      fail("The field " + field.name + " of table " + table + " has the type " + FieldTypeName(field.type) +
           ", which no database column can hold");
    if (schema.FieldIndex(field.name) != int(i)) fail("The table " + table + " has two fields named " + field.name);
  }
  for (const TableIndex& index : schema.indexes) {
    checkName(index.name);
    if (index.fields.empty()) fail("The index " + index.name + " of table " + table + " names no fields");
    for (const String& field : index.fields) {
      const int at = schema.FieldIndex(field);
      if (at < 0) fail("The index " + index.name + " of table " + table + " names the field " + field +
                       ", which the table lacks");
      if ((index.options & kIndexFullText) && IsBinaryType(schema.fields[std::size_t(at)].type))
        fail("The full-text index " + index.name + " of table " + table + " names the binary field " + field);
    }
  }
  const TableIndex* primary = PrimaryIndex(schema);
  for (const ColumnDef& field : schema.fields) {
    if (!field.autoIncrement) continue;
    if (!IsRowIdKey(schema, primary) || !SameText(primary->fields[0], field.name) || &schema.indexes[0] != primary)
      fail("The auto-increment field " + field.name + " of table " + table +
           " must be the table's single integer primary key, the only key the database numbers itself");
  }
}

String FullTextTableName(const TableSchema& schema, const TableIndex& index) {
  return schema.name + "_fts_" + index.name;
}

void CreateTable(SqliteDatabase& db, const TableSchema& schema, std::string_view schemaName) {
  DbSavepoint savepoint(db);
  db.Execute(CreateTableSql(schema, schemaName));
  const TableIndex* primary = PrimaryIndex(schema);
  for (std::size_t i = 0; i < schema.indexes.size(); ++i) {
    const TableIndex& index = schema.indexes[i];
    if (&index == primary) continue;
    if (index.options & kIndexFullText) {
      for (const String& sql : FullTextSql(schema, index, schemaName)) db.Execute(sql);
      continue;
    }
    const String name = schema.name + "_" + (index.name.empty() ? "index" + std::to_string(i) : index.name);
    db.Execute(String("CREATE ") + ((index.options & kIndexUnique) ? "UNIQUE " : "") + "INDEX " +
               QuoteIdentifier(schemaName) + "." + QuoteIdentifier(name) + " ON " + QuoteIdentifier(schema.name) +
               " (" + IndexedColumns(schema, index, true) + ")");
  }
  savepoint.Release();
}

bool TableExists(SqliteDatabase& db, std::string_view table, std::string_view schemaName) {
  SqliteStatement stmt = db.Prepare("SELECT 1 FROM " + QuoteIdentifier(schemaName) +
                                     ".sqlite_master WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE");
  stmt.BindText(1, table);
  return stmt.Step();
}

std::vector<String> TableColumns(SqliteDatabase& db, std::string_view table) {
  SqliteStatement stmt = db.Prepare("SELECT name FROM pragma_table_info(?1)");
  stmt.BindText(1, table);
  std::vector<String> columns;
  while (stmt.Step()) columns.emplace_back(stmt.Text(0));
  return columns;
}

void DropTable(SqliteDatabase& db, const TableSchema& schema) {
  DbSavepoint savepoint(db);
  for (const TableIndex& index : schema.indexes)
    if (index.options & kIndexFullText) db.Execute("DROP TABLE IF EXISTS " + QuoteIdentifier(FullTextTableName(schema, index)));
  db.Execute("DROP TABLE IF EXISTS " + QuoteIdentifier(schema.name));
  savepoint.Release();
}

TableSchema QuerySchema(SqliteDatabase& db, std::string_view sql) {
  SqliteStatement stmt = db.Prepare(sql);
  if (stmt.ColumnCount() == 0) throw EDatabaseError("The statement gives no rows: it is no query");
  if (!stmt.ReadOnly()) throw EDatabaseError("The statement changes the database: it is no query");
  if (stmt.ParameterCount() > 0) throw EDatabaseError("The query has parameters, and nothing gives their values");
  const bool hasRow = stmt.Step();
  TableSchema schema;
  for (int i = 0; i < stmt.ColumnCount(); ++i) {
    const String unique = UniqueFieldName(schema, stmt.ColumnName(i));
    schema.fields.push_back(
        ColumnOfDeclaredType(unique, stmt.DeclaredType(i), hasRow ? stmt.ColumnType(i) : SQLITE_NULL));
  }
  return schema;
}

std::int64_t CountRows(SqliteDatabase& db, std::string_view table) {
  SqliteStatement stmt = db.Prepare("SELECT count(*) FROM " + QuoteIdentifier(table));
  stmt.Step();
  return stmt.Int64(0);
}
