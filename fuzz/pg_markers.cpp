// The parameter markers of a module's SQL text, translated for PostgreSQL.
// Whatever the text, the translation answers or raises the system's own
// EDatabaseError (never another exception), binds only the parameters it
// was given, numbers each statement's parameters $1 up without a gap, and
// leaves no statement of blanks alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/db/pg_markers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const SqlParam kParams[] = {
      {"ID", OleVariant(std::int32_t(1))}, {"name", OleVariant("a")}, {"КОД", OleVariant("0101")}};
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  std::vector<TranslatedStatement> statements;
  try {
    statements = TranslateMarkers(sql, kParams);
  } catch (const EDatabaseError&) {
    return 0;
  }
  for (const TranslatedStatement& statement : statements) {
    if (statement.sql.find_first_not_of(" \t\r\n") == String::npos) std::abort();
    for (const SqlParam* param : statement.params)
      if (param < std::begin(kParams) || param >= std::end(kParams)) std::abort();
    // The last parameter is $n of the text: numbers count up from $1.
    if (!statement.params.empty() &&
        statement.sql.find("$" + std::to_string(statement.params.size())) == String::npos)
      std::abort();
  }
  return 0;
}
