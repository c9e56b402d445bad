// The rows of a PostgreSQL query (PgDatabase::Open): a server-side cursor
// declared WITH HOLD, read a batch at a time, its values read back from the
// server's text form into the fields' types.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <charconv>
#include <cmath>

#include "host/db/pg_database.h"
#include "host/db/pg_types.h"
#include "platform/db/provider.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/text.h"

namespace pg {
namespace {

// The rows of a server-side cursor, fetched a batch at a time, in batches
// that grow so that a small read stays small and a large one needs few
// round trips.
class PgCursor : public DbCursor {
 public:
  PgCursor(PgDatabase& db, String name) : db_(db), name_(std::move(name)), generation_(db.Generation()) {}
  ~PgCursor() override {
    if (open_) db_.CloseLater(name_);
  }

  bool Next() override {
    if (++row_ < rows_) return true;
    if (!open_) return false;
    if (db_.Generation() != generation_) {
      open_ = false;
      throw EEngineError("The rows being read from the database " + db_.Where() +
                             " are gone: the connection to the server was lost",
                         SQLITE_ABORT);
    }
    const String fetch = "FETCH FORWARD " + std::to_string(batch_) + " FROM " + name_;
    batch_ = std::min(batch_ * 4, 16384);
    result_.reset(db_.Check(PQexec(db_.Connected(), fetch.c_str())));
    rows_ = PQntuples(result_.get());
    row_ = 0;
    if (rows_ > 0) return true;
    open_ = false;
    PQclear(db_.Check(PQexec(db_.Connected(), ("CLOSE " + name_).c_str())));
    return false;
  }

  bool IsNull(int column) const override { return PQgetisnull(result_.get(), row_, column) != 0; }
  String Text(int column) const override { return String(Raw(column)); }

  OleVariant Value(int column, TFieldType type) const override {
    if (IsNull(column)) return OleVariant::Null();
    const std::string_view text = Raw(column);
    auto invalid = [&](const char* what) -> EDatabaseError {
      return EDatabaseError("'" + String(text) + "' is not a valid " + what);
    };
    switch (KindOf(type)) {
      case Kind::kText: return OleVariant(Utf8ToWide(text));
      case Kind::kGuid: return OleVariant(Utf8ToWide(GuidText(text)));
      case Kind::kBytes: {
        const String bytes = Unescaped(text);
        return VarArrayFromBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      }
      case Kind::kInteger: {
        std::int64_t v = 0;
        if (std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc()) throw invalid("integer value");
        switch (type) {
          case ftShortint: return VarAsType(OleVariant(v), varShortInt);
          case ftByte: return VarAsType(OleVariant(v), varByte);
          case ftSmallint: return VarAsType(OleVariant(v), varSmallint);
          case ftLargeint: case ftLongWord: return OleVariant(v);
          default: return VarAsType(OleVariant(v), varInteger);
        }
      }
      case Kind::kBoolean: return OleVariant(text == "t");
      case Kind::kFloat: return OleVariant(Number(text));
      case Kind::kCurrency: return VarAsType(OleVariant(Number(text)), varCurrency);
      case Kind::kDate: case Kind::kTime: case Kind::kDateTime: {
        TDateTime value = 0;
        if (!TryParseIsoDateTime(text, value)) throw invalid("date");
        return OleVariant::FromDate(value);
      }
      case Kind::kAny: break;
    }
    switch (PQftype(result_.get(), column)) {
      case kBoolOid: return OleVariant(text == "t");
      case kInt2Oid: case kInt4Oid: return Value(column, ftInteger);
      case kInt8Oid: return Value(column, ftLargeint);
      case kFloat4Oid: case kFloat8Oid: case kNumericOid: return OleVariant(Number(text));
      case kByteaOid: return Value(column, ftBlob);
      case kDateOid: case kTimestampOid: return Value(column, ftDateTime);
      case kTimeOid: return Value(column, ftTime);
      case kUuidOid: return Value(column, ftGuid);
      default: return OleVariant(Utf8ToWide(text));
    }
  }

  bool Copy(int column, TFieldType type, RowWriter& row) const override {
    if (IsNull(column)) return true;
    const std::string_view text = Raw(column);
    switch (KindOf(type)) {
      case Kind::kText: row.SetText(column, text); return true;
      case Kind::kInteger: {
        std::int64_t v = 0;
        if (std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc()) return false;
        row.SetInteger(column, v);
        return true;
      }
      case Kind::kBoolean: row.SetBoolean(column, text == "t"); return true;
      case Kind::kFloat: {
        double v = 0;
        if (std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc()) return false;
        row.SetFloat(column, v);
        return true;
      }
      default: return false;
    }
  }

 private:
  std::string_view Raw(int column) const {
    return std::string_view(PQgetvalue(result_.get(), row_, column),
                            std::size_t(PQgetlength(result_.get(), row_, column)));
  }
  static double Number(std::string_view text) {
    if (text == "NaN") return std::nan("");
    if (text == "Infinity") return HUGE_VAL;
    if (text == "-Infinity") return -HUGE_VAL;
    double v = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc())
      throw EDatabaseError("'" + String(text) + "' is not a valid floating point value");
    return v;
  }
  static String GuidText(std::string_view text) {
    String guid = "{";
    for (char c : text) guid += (c >= 'a' && c <= 'f') ? char(c - 'a' + 'A') : c;
    return guid + "}";
  }
  static String Unescaped(std::string_view text) {
    std::size_t length = 0;
    unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(String(text).c_str()), &length);
    if (!bytes) throw EDatabaseError("A value of bytes could not be read");
    String out(reinterpret_cast<const char*>(bytes), length);
    PQfreemem(bytes);
    return out;
  }

  PgDatabase& db_;
  String name_;
  unsigned generation_;
  Result result_{nullptr, &PQclear};
  int rows_ = 0;
  int row_ = 0;
  int batch_ = 256;
  bool open_ = true;
};

}  // namespace
}  // namespace pg

using pg::Bind;
using pg::Parameters;
using pg::PgCursor;

std::unique_ptr<DbCursor> PgDatabase::Open(const String& sql, std::span<const BoundValue> values) {
  static std::atomic<unsigned> counter{0};
  const String name = "qav_rows_" + std::to_string(++counter);
  // A replay's savepoint set before the cursor would take the cursor with it.
  ForgetReplay();
  Parameters parameters = Bind(values);
  // WITH HOLD: the rows stay readable after the transaction they were
  // opened in, so that later packets need no transaction of their own.
  const String declare = "DECLARE " + name + " NO SCROLL CURSOR WITH HOLD FOR " + sql;
  PQclear(Check(PQexecParams(Connected(), declare.c_str(), parameters.Count(), nullptr, parameters.Values(),
                             parameters.Lengths(), parameters.Formats(), 0)));
  return std::make_unique<PgCursor>(*this, name);
}
