#include "host/tables_listing.h"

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

String FileText(const HostDatabase& database) {
  try {
    return database.Location() + (database.ReadOnly() ? " (read-only)" : "");
  } catch (const Exception& e) {
    return "none (" + e.Message() + ")";
  }
}

}  // namespace

String TablesListing(HostDatabases& databases) {
  if (databases.Databases().empty() && databases.Refusals().empty())
    return "No module declared a database, an alias or a table.\n";
  String text;
  for (const auto& database : databases.Databases()) {
    text += "Database " + WideToUtf8(database->Name()) + "\n";
    text += "  File: " + FileText(*database) + "\n";
    text += "  Server: " + GUIDToString(database->ServerGUID()) + "\n";
    for (const HostDatabases::Alias& alias : databases.Aliases()) {
      if (!SameWideText(alias.name, database->Name())) continue;
      const String driver = alias.driverType.empty() ? String("none given, SQLite") : WideToUtf8(alias.driverType);
      text += "  Alias " + WideToUtf8(alias.name) + " (driver: " + driver + ")\n";
    }
    for (const HostTable& table : database->Tables()) {
      text += "  Table " + table.schema.name;
      if (!table.fullName.empty()) text += " \"" + WideToUtf8(table.fullName) + "\"";
      text += ", provider " + WideToUtf8(table.providerName) + ": " + RowCountText(*database, table) + "\n";
    }
  }
  if (!databases.Refusals().empty()) text += "Refused:\n";
  for (const HostDatabases::Refusal& refusal : databases.Refusals()) {
    const String database = WideToUtf8(refusal.database);
    const String what = refusal.table.empty() ? "the alias of " + database
                                              : "the table " + WideToUtf8(refusal.table) + " of " + database;
    text += "  " + what + ": " + refusal.reason + "\n";
  }
  return text;
}
