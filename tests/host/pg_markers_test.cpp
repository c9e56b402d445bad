// The markers of ExecSQL's text as PostgreSQL gets them: each statement its
// own "$n" from 1, a name used twice binding one parameter, literals,
// quoted names, comments and casts left as text, and a marker that no
// parameter answers refused by name with the system's own database error,
// however large its number.
#include <gtest/gtest.h>

#include "host/db/pg_markers.h"

namespace {

const SqlParam kParams[] = {{"ID", OleVariant(std::int32_t(7))}, {"Name", OleVariant("a")}, {"КОД", OleVariant("01")}};

// Each statement as its SQL and the names of the parameters it binds.
std::vector<std::pair<String, String>> Translate(std::string_view sql) {
  std::vector<std::pair<String, String>> out;
  for (const TranslatedStatement& statement : TranslateMarkers(sql, kParams)) {
    String names;
    for (const SqlParam* p : statement.params) names += (names.empty() ? "" : ",") + p->name;
    out.emplace_back(statement.sql, names);
  }
  return out;
}

}  // namespace

TEST(PostgresMarkers, EachStatementNumbersItsParametersFromOne) {
  using Statements = std::vector<std::pair<String, String>>;
  struct Case {
    const char* sql;
    Statements translated;
  };
  const Case cases[] = {
      {"UPDATE t SET NAME = :name WHERE ID = :ID AND X = :NAME", {{"UPDATE t SET NAME = $1 WHERE ID = $2 AND X = $1", "Name,ID"}}},
      {"select @id, $Name, ?3, ?", {{"select $1, $2, $3, $4", "ID,Name,КОД,ID"}}},
      {"select ?2; select :КОД, $1;;  ", {{"select $1", "Name"}, {" select $1, $2", "КОД,ID"}}},
      {"select 'a:b?', E'it\\'s :ID', \"c?\" -- :ID\n/* /* ? */ :ID */ , x::text, $t$ :ID $t$, $$?$$, :ID",
       {{"select 'a:b?', E'it\\'s :ID', \"c?\" -- :ID\n/* /* ? */ :ID */ , x::text, $t$ :ID $t$, $$?$$, $1", "ID"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Translate(c.sql), c.translated) << c.sql;
}

TEST(PostgresMarkers, AMarkerThatNoParameterAnswersIsRefusedByName) {
  for (const char* marker : {"?99999999999999999999", "?18446744073709551617", "?0", "?4", ":other", "$4"}) {
    const String sql = String("select ") + marker;
    try {
      Translate(sql);
      ADD_FAILURE() << sql << " was translated";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(e.Message().find(String(marker).substr(1)), String::npos) << e.Message();
    }
  }
}
