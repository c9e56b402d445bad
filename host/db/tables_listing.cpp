#include "host/db/tables_listing.h"

#include "platform/rtl/text.h"

namespace {

// The row count of a table, or why there is none.
String RowCountText(HostDatabase& database, const HostTable& table) {
  try {
    const std::int64_t rows = database.Connection()->CountRows(table.schema.name);
    return std::to_string(rows) + (rows == 1 ? " row" : " rows");
  } catch (const Exception& e) {
    return "rows unknown (" + e.Message() + ")";
  }
}

// Where the database is, by its engine: "  File: PATH" or "  PostgreSQL:
// SETTINGS", and whether it is read-only; or why that is not known.
String LocationLine(const HostDatabase& database) {
  const String label = database.OnPostgres() ? "PostgreSQL" : "File";
  try {
    return "  " + label + ": " + database.Location() + (database.ReadOnly() ? " (read-only)" : "") + "\n";
  } catch (const Exception& e) {
    return "  " + label + ": none (" + e.Message() + ")\n";
  }
}

String EngineName(const HostDatabase& database) { return database.OnPostgres() ? "PostgreSQL" : "SQLite"; }

}  // namespace

String TablesListing(HostDatabases& databases) {
  if (databases.Databases().empty() && databases.Refusals().empty())
    return "No module declared a database, an alias or a table.\n";
  String text;
  for (const auto& database : databases.Databases()) {
    text += "Database " + WideToUtf8(database->Name()) + "\n";
    text += LocationLine(*database);
    if (database->ServerBesideItsFile())
      text += "  Note: the server serves its tables, while the module that names its file (sqlite.file) reads "
              "that file itself, as the notes module reads its notes; a database with a file of its own stays "
              "in that file: remove postgresql.conninfo from [" + WideToUtf8(database->Name()) + "]\n";
    text += "  Server: " + GUIDToString(database->ServerGUID()) + "\n";
    for (const HostDatabases::Alias& alias : databases.Aliases()) {
      if (!SameWideText(alias.name, database->Name())) continue;
      const String driver =
          alias.driverType.empty() ? "none given, " + EngineName(*database) : WideToUtf8(alias.driverType);
      text += "  Alias " + WideToUtf8(alias.name) + " (driver: " + driver + ")\n";
    }
    for (const HostTable& table : database->Tables()) {
      text += "  Table " + table.schema.name;
      if (!table.fullName.empty()) text += " \"" + WideToUtf8(table.fullName) + "\"";
      text += ", provider " + WideToUtf8(table.providerName) + ": " + RowCountText(*database, table) + "\n";
    }
  }
  if (!databases.Refusals().empty()) text += "Refused:\n";
  for (const HostDatabases::Refusal& refusal : databases.Refusals())
    text += "  " + RefusedWhat(refusal) + ": " + refusal.reason + "\n";
  return text;
}

String RefusedWhat(const HostDatabases::Refusal& refusal) {
  const String database = WideToUtf8(refusal.database);
  return refusal.table.empty() ? "the alias of " + database
                               : "the table " + WideToUtf8(refusal.table) + " of " + database;
}

bool EverythingServed(HostDatabases& databases) {
  if (!databases.Refusals().empty()) return false;
  for (const auto& database : databases.Databases()) {
    try {
      database->Connection();
    } catch (const Exception&) {
      return false;
    }
  }
  return true;
}
