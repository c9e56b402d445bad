// Tables of a SQLite database built after table descriptions: column types
// for field types, the statements that create a table with its indexes, and
// what the host asks of an existing table.
//
// A table is created with its columns in field order ("NOT NULL" for
// required fields), its primary index as the PRIMARY KEY (a single integer
// key becomes SQLite's INTEGER PRIMARY KEY, AUTOINCREMENT for an
// auto-increment field), and every other index as CREATE [UNIQUE] INDEX
// "<table>_<index>" with DESC for descending and COLLATE NOCASE for
// case-insensitive indexes (SQLite folds the case of ASCII letters only).
// A full-text index becomes an FTS5 table "<table>_fts_<index>" over the
// index's fields, kept in step with the table by three triggers; it answers
//   SELECT ... FROM "<table>" WHERE rowid IN
//     (SELECT rowid FROM "<table>_fts_<index>" WHERE "<table>_fts_<index>" MATCH ?)
#pragma once

#include <string_view>
#include <vector>

#include "host/db/sqlite_database.h"
#include "host/db/table_schema.h"

// The column type a field of this type is declared with ("VARCHAR(6)",
// "INTEGER", "BLOB", ...); the empty text when no column can hold it.
String DeclaredType(const ColumnDef& column);

// The field a column of this declared type reads as: the reverse of
// DeclaredType for the types it writes, SQLite's type affinity for others
// ("VARCHAR2(20)" is text of 20, "INT8" an integer, ...). A column without
// a declared type (an expression) reads as `stored`, SQLite's storage
// class of a value of it (SQLITE_INTEGER, ...; SQLITE_NULL when unknown).
ColumnDef ColumnOfDeclaredType(String name, std::string_view declared, int stored);

// Checks that the table can be kept in a database: it has a name, at least
// one data field, fields of distinct names and storable types, and indexes
// over its own fields; names hold no control characters. Raises
// EDatabaseError with the reason otherwise.
void CheckTableSchema(const TableSchema& schema);

// The name of the FTS5 table behind a full-text index.
String FullTextTableName(const TableSchema& schema, const TableIndex& index);

// Creates the table with its indexes in the database's schema `schemaName`
// ("main", or "temp" for a table of the connection alone), all or nothing.
// The schema must have passed CheckTableSchema.
void CreateTable(SqliteDatabase& db, const TableSchema& schema, std::string_view schemaName = "main");

// Whether the schema `schemaName` of the database has a table (or view) of
// this name, ignoring letter case as SQLite does.
bool TableExists(SqliteDatabase& db, std::string_view table, std::string_view schemaName = "main");
// The names of the table's columns, in order.
std::vector<String> TableColumns(SqliteDatabase& db, std::string_view table);
// Drops the table, with the full-text tables of the schema's indexes.
void DropTable(SqliteDatabase& db, const TableSchema& schema);
// The fields of the rows a query gives: one per column, named as SQLite
// names it (a second column of a name gets "_2", and so on). Runs the query
// as far as its first row, to learn the types of computed columns. Raises
// EDatabaseError for a statement that gives no rows, changes the database
// or has parameters.
TableSchema QuerySchema(SqliteDatabase& db, std::string_view sql);
// The number of rows of a table.
std::int64_t CountRows(SqliteDatabase& db, std::string_view table);
