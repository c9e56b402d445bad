// The parameter markers of the SQL text that ExecSQL runs on PostgreSQL,
// translated into the server's own "$n".
//
// The markers are those of docs/host.md (":NAME", "@NAME", "$NAME", "?N",
// and the bare "?"), found outside literals ('...', E'...', "...",
// $tag$...$tag$), comments (-- and nested /* */) and casts (::). The text is
// parted into its statements at the semicolons outside them, because the
// server takes one statement with parameters at a time; each statement
// numbers its parameters from $1, a name used twice in one statement
// binding one parameter. The text comes from a module, so anything may
// stand in it: whatever it is, the translation answers or raises
// EDatabaseError, and reads nothing outside the text.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "host/db/db_engine.h"

// One statement of a text: its SQL with "$n" in place of the markers, and
// the parameter that $n binds at [n - 1] (pointers into the parameters given).
struct TranslatedStatement {
  String sql;
  std::vector<const SqlParam*> params;
};

// The statements of `sql` that hold more than blanks, their markers bound
// to `params` (ResolveParam). Raises EDatabaseError naming the marker when
// no parameter answers one.
std::vector<TranslatedStatement> TranslateMarkers(std::string_view sql, std::span<const SqlParam> params);
