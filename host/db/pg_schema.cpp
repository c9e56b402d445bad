// The tables of a PostgreSQL database (host/db/pg_database.h): their names in
// lower case, the tables and indexes created after table descriptions, what
// the host asks of an existing table, and the fields of a query's rows.
#include <libpq-fe.h>

#include "host/db/pg_database.h"
#include "host/db/pg_types.h"
#include "platform/db/provider.h"
#include "platform/rtl/text.h"

using pg::ColumnOfType;
using pg::ColumnType;
using pg::FirstLine;
using pg::Kind;
using pg::KindOf;
using pg::Result;

namespace {

String AsciiLower(std::string_view text) {
  String out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace

String PgDatabase::Name(std::string_view name) const { return QuoteIdentifier(AsciiLower(name)); }

bool PgDatabase::TableExists(std::string_view table, bool temporary) {
  const String sql = String("SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = "
                            "c.relnamespace WHERE lower(c.relname) = lower($1) AND c.relkind IN ('r', 'v', 'm', 'p', "
                            "'f') AND ") +
                     (temporary ? "n.oid = pg_my_temp_schema()" : "n.nspname = current_schema()");
  const RowValue name{OleVariant(String(table))};
  const BoundValue bound[] = {{&name, ftString}};
  std::optional<std::int64_t> found;
  Command(sql, Rerun::kAlike).Run(bound, &found);
  return found.has_value();
}

std::vector<String> PgDatabase::TableColumns(std::string_view table) {
  const RowValue name{OleVariant(Name(table))};
  const BoundValue bound[] = {{&name, ftString}};
  std::unique_ptr<DbCursor> rows = Open(
      "SELECT attname FROM pg_catalog.pg_attribute WHERE attrelid = to_regclass($1) AND attnum > 0 AND NOT "
      "attisdropped ORDER BY attnum",
      bound);
  std::vector<String> columns;
  while (rows->Next()) columns.push_back(rows->Text(0));
  return columns;
}

void PgDatabase::CreateTable(const TableSchema& schema, bool temporary) {
  const TableIndex* primary = nullptr;
  for (const TableIndex& index : schema.indexes)
    if (index.options & kIndexPrimary) {
      primary = &index;
      break;
    }
  auto columns = [&](const TableIndex& index, bool withOptions) {
    String list;
    for (const String& field : index.fields) {
      const ColumnDef& column = schema.fields[std::size_t(schema.FieldIndex(field))];
      String name = Name(column.name);
      if (withOptions && (index.options & kIndexCaseInsensitive) && KindOf(column.type) == Kind::kText)
        name = "lower(" + name + ")";
      if (withOptions && (index.options & kIndexDescending)) name += " DESC";
      list += (list.empty() ? "" : ", ") + name;
    }
    return list;
  };
  String sql = String("CREATE ") + (temporary ? "TEMPORARY " : "") + "TABLE " + Name(schema.name) + " (";
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    const ColumnDef& field = schema.fields[i];
    sql += (i ? ", " : "") + Name(field.name) + " " + ColumnType(field);
    if (field.required) sql += " NOT NULL";
  }
  // A full-text index is a column of the words of its fields, kept by the server.
  for (const TableIndex& index : schema.indexes) {
    if (!(index.options & kIndexFullText)) continue;
    String words;
    for (const String& field : index.fields)
      words += (words.empty() ? "" : " || ' ' || ") + String("coalesce(") +
               Name(schema.fields[std::size_t(schema.FieldIndex(field))].name) + "::text, '')";
    sql += ", " + Name("fts_" + index.name) + " tsvector GENERATED ALWAYS AS (to_tsvector('russian', " + words +
           ")) STORED";
  }
  if (primary) sql += ", PRIMARY KEY (" + columns(*primary, false) + ")";
  sql += ")";
  // A read-only session makes no tables, not even temporary ones, unless a
  // transaction says it writes: an exchange table is the session's alone.
  DbSavepoint savepoint(*this, temporary && readOnly_ ? "BEGIN READ WRITE" : "BEGIN");
  Execute(sql);
  for (std::size_t i = 0; i < schema.indexes.size(); ++i) {
    const TableIndex& index = schema.indexes[i];
    if (&index == primary) continue;
    const String name = Name(schema.name + "_" + (index.name.empty() ? "index" + std::to_string(i) : index.name));
    if (index.options & kIndexFullText) {
      Execute("CREATE INDEX " + name + " ON " + Name(schema.name) + " USING gin (" + Name("fts_" + index.name) + ")");
      continue;
    }
    Execute(String("CREATE ") + ((index.options & kIndexUnique) ? "UNIQUE " : "") + "INDEX " + name + " ON " +
            Name(schema.name) + " (" + columns(index, true) + ")");
  }
  savepoint.Release();
}

void PgDatabase::DropTable(const TableSchema& schema) {
  // A read-only session drops only its own, temporary, tables, and needs a
  // transaction that says it writes for that; the server refuses the others.
  DbSavepoint savepoint(*this, readOnly_ && TableExists(schema.name, true) ? "BEGIN READ WRITE" : "BEGIN");
  Execute("DROP TABLE IF EXISTS " + Name(schema.name));
  savepoint.Release();
}

TableSchema PgDatabase::QuerySchema(std::string_view sql) {
  // A cursor takes only a query that reads: declaring one, and rolling back,
  // checks the text and describes its columns without running it.
  DbSavepoint check(*this);
  const String declare = "DECLARE qav_query_check NO SCROLL CURSOR FOR " + String(sql);
  // The extended protocol takes one statement alone: nothing after the query runs.
  PGresult* declared = PQexecParams(Connected(), declare.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
  if (PQresultStatus(declared) != PGRES_COMMAND_OK) {
    const char* state = PQresultErrorField(declared, PG_DIAG_SQLSTATE);
    const std::string_view s = state ? state : "";
    if (s == "42P02") {
      PQclear(declared);
      throw EDatabaseError("The query has parameters, and nothing gives their values");
    }
    if (s == "42601" || s == "0A000") {
      const String why = FirstLine(PQresultErrorField(declared, PG_DIAG_MESSAGE_PRIMARY));
      PQclear(declared);
      throw EDatabaseError("The statement is no query that only reads: " + why);
    }
    Check(declared);
  }
  PQclear(declared);
  const Result described(Check(PQdescribePortal(Connected(), "qav_query_check")), &PQclear);
  if (PQnfields(described.get()) == 0) throw EDatabaseError("The statement gives no rows: it is no query");
  TableSchema schema;
  for (int i = 0; i < PQnfields(described.get()); ++i)
    schema.fields.push_back(ColumnOfType(UniqueFieldName(schema, PQfname(described.get(), i)),
                                         PQftype(described.get(), i), PQfmod(described.get(), i)));
  check.Rollback();
  return schema;
}

std::int64_t PgDatabase::CountRows(std::string_view table) {
  std::optional<std::int64_t> count;
  Command("SELECT count(*) FROM " + Name(table), Rerun::kAlike).Run({}, &count);
  return count.value_or(0);
}
