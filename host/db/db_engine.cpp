#include "host/db/db_engine.h"

#include <atomic>
#include <charconv>

#include "platform/rtl/text.h"

namespace {

String Capitalized(String text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
  return text;
}

}  // namespace

ENotCommitted::ENotCommitted(String where, String reason, int code, String what)
    : EEngineError(Capitalized(what) + " were not committed to the database " + where + ": " + reason, code),
      where_(std::move(where)),
      reason_(std::move(reason)) {}

ECommitInDoubt::ECommitInDoubt(String where, String reason, String what)
    : EOleSysError("It is not known whether " + what + " were committed to the database " + where + ": " + reason +
                       ". Read the rows again before applying them again",
                   XACT_E_INDOUBT),
      where_(std::move(where)),
      reason_(std::move(reason)) {}

String Quoted(std::string_view text, char quote) {
  String out(1, quote);
  for (char c : text) {
    if (c == quote) out += quote;
    out += c;
  }
  return out + quote;
}

const SqlParam& ResolveParam(std::string_view marker, std::span<const SqlParam> params, std::size_t& bare) {
  const SqlParam* param = nullptr;
  String what(marker);
  if (marker == "?") {
    what = "? number " + std::to_string(bare + 1);
    if (bare < params.size()) param = &params[bare];
    ++bare;
  } else if (marker.size() > 1 && marker[0] == '?') {
    // A number too large for any parameter list is no parameter's either.
    std::size_t n = 0;
    const char* end = marker.data() + marker.size();
    const auto [at, failed] = std::from_chars(marker.data() + 1, end, n);
    if (failed == std::errc() && at == end && n >= 1 && n <= params.size()) param = &params[n - 1];
  } else {
    for (const SqlParam& p : params)
      if (SameText(p.name, marker.substr(1))) {
        param = &p;
        break;
      }
  }
  if (!param) throw EDatabaseError("No value was given for the parameter " + what);
  return *param;
}

String UniqueFieldName(const TableSchema& schema, const String& name) {
  String unique = name;
  for (int n = 2; schema.FieldIndex(unique) >= 0; ++n) unique = name + "_" + std::to_string(n);
  return unique;
}

DbSavepoint::DbSavepoint(DbEngine& db, const char* begin) : db_(db) {
  static std::atomic<unsigned> counter{0};
  name_ = "qav_savepoint_" + std::to_string(++counter);
  transaction_ = !db_.InTransaction();
  db_.Execute(transaction_ ? String(begin) : "SAVEPOINT " + name_);
}

DbSavepoint::~DbSavepoint() {
  if (!open_) return;
  try {
    Rollback();
  } catch (const EDatabaseError&) {
    // The transaction is already gone (the engine ended it by itself, or the connection was lost).
  }
}

void DbSavepoint::Release() {
  if (transaction_) db_.Commit();
  else db_.Execute("RELEASE SAVEPOINT " + name_);
  open_ = false;
}

void DbSavepoint::Rollback() {
  open_ = false;
  if (transaction_) {
    if (db_.InTransaction()) db_.Execute("ROLLBACK");
    return;
  }
  db_.Execute("ROLLBACK TO SAVEPOINT " + name_ + "; RELEASE SAVEPOINT " + name_);
}
