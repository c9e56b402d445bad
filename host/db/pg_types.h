// How the PostgreSQL engine (host/db/pg_database.h) keeps field types and
// values on the server: the kind of value a field type keeps, the column
// type a field is created with, the field a column of a query reads as, and
// the values of a statement's parameters in libpq's form (texts in the
// server's text form, bytes in binary form). With the owner of a libpq
// result and the first line of a server's message, for the engine's own
// files (pg_database.cpp, pg_cursor.cpp, pg_schema.cpp).
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <span>
#include <vector>

#include "host/db/db_engine.h"
#include "platform/rtl/datetime.h"

namespace pg {

// Type identifiers of the server's built-in types (pg_type.oid).
enum : Oid {
  kBoolOid = 16, kByteaOid = 17, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kTextOid = 25, kFloat4Oid = 700,
  kFloat8Oid = 701, kBpcharOid = 1042, kVarcharOid = 1043, kDateOid = 1082, kTimeOid = 1083, kTimestampOid = 1114,
  kTimestampTzOid = 1184, kNumericOid = 1700, kUuidOid = 2950,
};

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// How a column of a field type keeps its values on the server.
enum class Kind { kAny, kText, kGuid, kInteger, kBoolean, kFloat, kCurrency, kDate, kTime, kDateTime, kBytes };

// The kind of value a field type keeps.
Kind KindOf(TFieldType type);

// The column type of a field. Fixed-length texts are kept as given, as
// SQLite keeps them, rather than padded with blanks.
String ColumnType(const ColumnDef& column);

// The field a column of a query reads as.
ColumnDef ColumnOfType(String name, Oid type, int modifier);

// A number in the server's text form ("NaN" and "Infinity" included).
String NumberText(double value);
// The form of a date text for a kind of date.
DateTextForm FormOf(Kind kind);
// Whether a variant is an array of bytes.
bool IsByteArray(const OleVariant& v);

// The values of one statement's parameters in libpq's form.
class Parameters {
 public:
  void Add(const RowValue& value, TFieldType type) {
    if (value.IsView()) AddView(value.View(), KindOf(type));
    else AddVariant(value.Variant(), KindOf(type));
  }
  void AddVariant(const OleVariant& value, Kind kind) {
    if (value.IsByRef()) return AddVariant(value.Deref(), kind);
    if (value.IsEmpty() || value.IsNull()) return Null();
    if (value.IsArray() && !IsByteArray(value))
      throw EDatabaseError("A " + VarTypeAsText(value.Type()) + " cannot be stored in a database column");
    if (const TVarType t = value.Type(); t == varUnknown || t == varDispatch || t == varError)
      throw EDatabaseError("A " + VarTypeAsText(t) + " value cannot be stored in a database column");
    if (kind == Kind::kAny) kind = NaturalKind(value);
    switch (kind) {
      case Kind::kInteger: return Text(std::to_string(value.AsInt64()));
      case Kind::kBoolean: return Text(value.AsBoolean() ? "t" : "f");
      case Kind::kFloat: return Text(NumberText(value.AsDouble()));
      case Kind::kCurrency:
        return Text(NumberText(value.Type() == varCurrency ? value.AsCurrency().ToDouble() : value.AsDouble()));
      case Kind::kDate: case Kind::kTime: case Kind::kDateTime:
        return Text(IsoDateTimeText(value.AsDateTime(), FormOf(kind)));
      case Kind::kBytes:
        if (IsByteArray(value)) {
          const auto bytes = VarArrayBytes(value);
          return Bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        return Bytes(value.AsString());
      default:
        if (IsByteArray(value)) {
          const auto bytes = VarArrayBytes(value);
          return Text(String(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        return Text(value.AsString());
    }
  }

  int Count() const { return int(values_.size()); }
  const char* const* Values() {
    pointers_.clear();
    for (std::size_t i = 0; i < values_.size(); ++i) pointers_.push_back(null_[i] ? nullptr : values_[i].c_str());
    return pointers_.data();
  }
  const int* Lengths() const { return lengths_.data(); }
  const int* Formats() const { return formats_.data(); }

 private:
  static Kind NaturalKind(const OleVariant& value) {
    switch (value.Type()) {
      case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
      case varInt64: case varUInt64:
        return Kind::kInteger;
      case varBoolean: return Kind::kBoolean;
      case varSingle: case varDouble: return Kind::kFloat;
      case varCurrency: return Kind::kCurrency;
      case varDate: return Kind::kDateTime;
      default: return IsByteArray(value) ? Kind::kBytes : Kind::kText;
    }
  }
  void AddView(const dbcore::ValueView& view, Kind kind) {
    using V = dbcore::ValueView::Kind;
    switch (view.kind) {
      case V::Null: return Null();
      case V::Integer:
        if (kind == Kind::kBoolean) return Text(view.integer ? "t" : "f");
        if (kind == Kind::kAny || kind == Kind::kInteger) return Text(std::to_string(view.integer));
        return AddVariant(OleVariant(view.integer), kind);
      case V::Float:
        if (kind == Kind::kAny || kind == Kind::kFloat || kind == Kind::kCurrency) return Text(NumberText(view.number));
        return AddVariant(OleVariant(view.number), kind);
      case V::Date:
        return AddVariant(OleVariant::FromDate(view.number), kind == Kind::kAny ? Kind::kDateTime : kind);
      case V::Text:
        if (kind == Kind::kBytes) return Bytes(view.bytes);
        if (kind == Kind::kAny || kind == Kind::kText || kind == Kind::kGuid) return Text(String(view.bytes));
        return AddVariant(OleVariant(String(view.bytes)), kind);
      case V::Bytes:
        if (kind == Kind::kAny || kind == Kind::kBytes) return Bytes(view.bytes);
        return Text(String(view.bytes));
      case V::Other: return Null();
    }
  }
  void Null() { Push({}, 0, true); }
  void Text(String text) { Push(std::move(text), 0, false); }
  void Bytes(std::string_view bytes) { Push(String(bytes), 1, false); }
  void Push(String value, int format, bool null) {
    lengths_.push_back(int(value.size()));
    values_.push_back(std::move(value));
    formats_.push_back(format);
    null_.push_back(null);
  }

  std::vector<String> values_;
  std::vector<int> lengths_, formats_;
  std::vector<bool> null_;
  std::vector<const char*> pointers_;
};

// The values of a statement's parameters.
Parameters Bind(std::span<const BoundValue> values);

// The first line of a message of libpq or the server ("" for nil).
String FirstLine(const char* text);

}  // namespace pg
