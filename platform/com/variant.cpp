#include "platform/com/variant.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/oleaut/oleauto.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/decimal.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

// The array behind a variant of type varArray | elemType. Elements lie in
// OLE's order, the first index varying fastest, so that the elements of the
// last dimension are the storage's tail. A byte array, which carries data
// packets and blobs, is a SAFEARRAY of VT_UI1 made by the shared run-time
// library, with the same bounds: it crosses an interface slot as it is, and
// an array received is held as it came. Arrays of every other element type
// hold their elements as variants.
class VarArrayData {
 public:
  struct Bound {
    std::int32_t low;
    std::int32_t count;
  };

  // Elements start as the element type's zero.
  VarArrayData(TVarType elemType, const std::vector<Bound>& bounds);
  // Holds `bytes`, a VT_UI1 array of the shared library, destroying it with itself.
  explicit VarArrayData(SAFEARRAY* bytes) noexcept : elemType_(varByte), bytes_(bytes) {}
  VarArrayData(const VarArrayData& other);
  VarArrayData& operator=(const VarArrayData&) = delete;
  ~VarArrayData() { SafeArrayDestroy(bytes_); }

  TVarType ElemType() const { return elemType_; }
  std::size_t DimCount() const { return bytes_ ? bytes_->cDims : bounds_.size(); }
  // Dimension `d`, from 0.
  Bound BoundAt(std::size_t d) const {
    if (!bytes_) return bounds_[d];
    return {bytes_->rgsabound[d].lLbound, static_cast<std::int32_t>(bytes_->rgsabound[d].cElements)};
  }
  std::size_t Size() const;
  // The storage position of the element at `indices`; raises out of bounds.
  std::size_t Offset(const std::vector<std::int32_t>& indices) const;
  OleVariant Get(std::size_t pos) const;
  void Put(std::size_t pos, const OleVariant& value);
  void Redim(std::int32_t highBound);
  // The elements of a byte array.
  std::span<std::uint8_t> Bytes() const { return {static_cast<std::uint8_t*>(bytes_->pvData), Size()}; }
  // Gives a byte array's SAFEARRAY up; this array is then no longer usable.
  SAFEARRAY* ReleaseBytes() { return std::exchange(bytes_, nullptr); }

 private:
  static std::size_t TotalSize(const std::vector<Bound>& bounds);

  TVarType elemType_;
  std::vector<Bound> bounds_;  // of an array of variants
  std::vector<OleVariant> items_;
  SAFEARRAY* bytes_ = nullptr;  // of a byte array
};

// The private parts of OleVariant that the helpers of this file work with.
struct VarAccess {
  static const OleVariant::Storage& Value(const OleVariant& v) { return v.value_; }
  static VarArrayData* Array(const OleVariant& v) {
    return std::get<OleVariant::ArrayBox>(v.value_).data.get();
  }
  static void* Target(const OleVariant& v) { return std::get<OleVariant::Ref>(v.value_).target; }
  static OleVariant MakeArray(std::unique_ptr<VarArrayData> data) {
    OleVariant v;
    v.type_ = static_cast<TVarType>(varArray | data->ElemType());
    v.value_.emplace<OleVariant::ArrayBox>(std::move(data));
    return v;
  }
  static OleVariant MakeDouble(TVarType type, double value) {
    OleVariant v(value);
    v.type_ = type;
    return v;
  }
};

namespace {

using int128 = __int128;

const String kCouldNotConvert = "Could not convert variant of type (%1) into type (%2)";
const String kOverflow = "Overflow while converting variant of type (%1) into type (%2)";

String Substitute(String pattern, const String& a, const String& b) {
  pattern.replace(pattern.find("%1"), 2, a);
  pattern.replace(pattern.find("%2"), 2, b);
  return pattern;
}

[[noreturn]] void CastError(TVarType from, TVarType to) {
  throw EVariantError(Substitute(kCouldNotConvert, VarTypeAsText(from), VarTypeAsText(to)));
}
[[noreturn]] void OverflowError(TVarType from, TVarType to) {
  throw EVariantError(Substitute(kOverflow, VarTypeAsText(from), VarTypeAsText(to)));
}
[[noreturn]] void NotAnArray() { throw EVariantError("Variant is not an array"); }
[[noreturn]] void OutOfBounds() { throw EVariantError("Variant or safe array index out of bounds"); }
[[noreturn]] void CannotCreateArray() { throw EVariantError("Error creating variant or safe array"); }
[[noreturn]] void InvalidText(const String& text, const char* what) {
  throw EConvertError("'" + text + "' is not a valid " + what);
}

// Calls f with the target of a by-reference variant as a pointer of its C++
// type. Dates refer to a double, like plain doubles.
template <class F>
decltype(auto) VisitRef(TVarType base, void* target, F&& f) {
  switch (base) {
    case varSmallint: return f(static_cast<std::int16_t*>(target));
    case varInteger: return f(static_cast<std::int32_t*>(target));
    case varSingle: return f(static_cast<float*>(target));
    case varDouble:
    case varDate: return f(static_cast<double*>(target));
    case varCurrency: return f(static_cast<Currency*>(target));
    case varOleStr: return f(static_cast<WideString*>(target));
    case varDispatch: return f(static_cast<ComPtr<IDispatch>*>(target));
    case varBoolean: return f(static_cast<bool*>(target));
    case varVariant: return f(static_cast<OleVariant*>(target));
    case varUnknown: return f(static_cast<ComPtr<IUnknown>*>(target));
    case varShortInt: return f(static_cast<std::int8_t*>(target));
    case varByte: return f(static_cast<std::uint8_t*>(target));
    case varWord: return f(static_cast<std::uint16_t*>(target));
    case varLongWord: return f(static_cast<std::uint32_t*>(target));
    case varInt64: return f(static_cast<std::int64_t*>(target));
    case varUInt64: return f(static_cast<std::uint64_t*>(target));
    case varString: return f(static_cast<AnsiString*>(target));
    case varUString: return f(static_cast<String*>(target));
  }
  throw EVariantError("Invalid variant type");
}

// Runs f on the value of `v`, looking through a reference without copying
// a variant that is not one.
template <class F>
decltype(auto) WithValue(const OleVariant& v, F&& f) {
  if (!v.IsByRef()) return f(v);
  return f(v.Deref());
}

bool IsText(TVarType t) { return t == varOleStr || t == varString || t == varUString; }

// The text of a text variant as UTF-8.
String TextOf(const OleVariant& v) {
  const auto& s = VarAccess::Value(v);
  switch (v.Type()) {
    case varUString: return std::get<String>(s);
    case varOleStr: return WideToUtf8(std::get<WideString>(s));
    default: return AnsiToUtf8(std::get<AnsiString>(s));
  }
}

// ---- Numbers -------------------------------------------------------------

// A numeric value as one of four exact representations.
struct Number {
  enum Kind { Int, UInt, Dbl, Cur } kind = Int;
  std::int64_t i = 0;  // Int; Cur holds the scaled amount here
  std::uint64_t u = 0;
  double d = 0;
};

Number IntNumber(std::int64_t i) { return Number{Number::Int, i, 0, 0}; }

// The number a variant holds; false for non-numeric codes (texts included).
bool ReadNumber(const OleVariant& v, Number& n) {
  const auto& s = VarAccess::Value(v);
  switch (v.Type()) {
    case varEmpty: n = IntNumber(0); return true;
    case varBoolean: n = IntNumber(std::get<bool>(s) ? -1 : 0); return true;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varInt64: n = IntNumber(std::get<std::int64_t>(s)); return true;
    case varByte:
    case varWord:
    case varLongWord:
    case varUInt64: n = Number{Number::UInt, 0, std::get<std::uint64_t>(s), 0}; return true;
    case varSingle:
    case varDouble:
    case varDate: n = Number{Number::Dbl, 0, 0, std::get<double>(s)}; return true;
    case varCurrency: n = Number{Number::Cur, std::get<Currency>(s).Scaled, 0, 0}; return true;
    default: return false;
  }
}

// Takes off a leading "+"; false when what remains cannot be a number (the
// readers below take a "-" themselves).
bool StripPlus(std::string_view& text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return false;
  }
  return !text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string_view::npos;
}

// Reads the whole of `text` as a T (an integer type or double).
template <class T>
bool ParseWhole(std::string_view text, T& out) {
  if (!StripPlus(text)) return false;
  const char* last = text.data() + text.size();
  std::from_chars_result read;
  if constexpr (std::is_floating_point_v<T>)
    read = ReadDouble(text.data(), last, out);
  else
    read = std::from_chars(text.data(), last, out);
  return read.ec == std::errc() && read.ptr == last;
}

bool ParseDouble(std::string_view text, double& out) { return ParseWhole(text, out); }

// A number written as text: an integer when it reads as one, else a float.
bool ParseNumber(const String& text, Number& n) {
  const String t = Trim(text);
  std::int64_t i;
  if (ParseWhole(t, i)) {
    n = IntNumber(i);
    return true;
  }
  std::uint64_t u;
  if (ParseWhole(t, u)) {
    n = Number{Number::UInt, 0, u, 0};
    return true;
  }
  double d;
  if (!ParseDouble(t, d)) return false;
  n = Number{Number::Dbl, 0, 0, d};
  return true;
}

// Rounds scaled/Scale to the nearest integer, ties to even.
std::int64_t RoundCurrency(std::int64_t scaled) {
  std::int64_t q = scaled / Currency::Scale, r = scaled % Currency::Scale;
  const std::int64_t half = Currency::Scale / 2;
  if (r > half || (r == half && (q & 1))) ++q;
  if (r < -half || (r == -half && (q & 1))) --q;
  return q;
}

// The number as an integer in [lo, hi], rounding fractions.
bool NumberToInt(const Number& n, int128 lo, int128 hi, int128& out) {
  switch (n.kind) {
    case Number::Int: out = n.i; break;
    case Number::UInt: out = n.u; break;
    case Number::Cur: out = RoundCurrency(n.i); break;
    case Number::Dbl: {
      const double r = std::nearbyint(n.d);
      // Values of 2^64 or more in magnitude overflow every target (and would
      // not survive the cast below); NaN fails both tests.
      if (!(r > -18446744073709551616.0 && r < 18446744073709551616.0)) return false;
      out = r < 0 ? -static_cast<int128>(static_cast<std::uint64_t>(-r))
                  : static_cast<int128>(static_cast<std::uint64_t>(r));
      break;
    }
  }
  return out >= lo && out <= hi;
}

double NumberToDouble(const Number& n) {
  switch (n.kind) {
    case Number::Int: return static_cast<double>(n.i);
    case Number::UInt: return static_cast<double>(n.u);
    case Number::Cur: return Currency::FromScaled(n.i).ToDouble();
    case Number::Dbl: return n.d;
  }
  return 0;
}

bool NumberToCurrency(const Number& n, Currency& out) {
  const int128 maxUnits = std::numeric_limits<std::int64_t>::max() / Currency::Scale;
  switch (n.kind) {
    case Number::Int:
    case Number::UInt: {
      const int128 v = n.kind == Number::Int ? int128{n.i} : int128{n.u};
      if (v > maxUnits || v < -maxUnits) return false;
      out = Currency::FromScaled(static_cast<std::int64_t>(v * Currency::Scale));
      return true;
    }
    case Number::Cur: out = Currency::FromScaled(n.i); return true;
    case Number::Dbl: return Currency::TryFromDouble(n.d, out);
  }
  return false;
}

bool AllDigits(std::string_view s) {
  return s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Reads plain decimal text ("-12.34567") exactly, rounding to four decimals
// ties to even; other forms (exponents) go through double.
bool ParseCurrency(const String& text, Currency& out) {
  const String t = Trim(text);
  std::string_view s = t;
  const bool negative = !s.empty() && s.front() == '-';
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  const std::size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  const std::string_view frac = point == std::string_view::npos ? "" : s.substr(point + 1);
  if (!AllDigits(whole) || !AllDigits(frac) || (whole.empty() && frac.empty())) {
    double d;
    return ParseDouble(t, d) && Currency::TryFromDouble(d, out);
  }
  int128 scaled = 0;
  for (char c : whole) {
    scaled = scaled * 10 + (c - '0');
    if (scaled > (int128{1} << 64)) return false;
  }
  for (std::size_t i = 0; i < 4; ++i) scaled = scaled * 10 + (i < frac.size() ? frac[i] - '0' : 0);
  if (frac.size() > 4) {
    const char first = frac[4];
    const bool rest = frac.find_first_not_of('0', 5) != std::string_view::npos;
    if (first > '5' || (first == '5' && (rest || (scaled & 1)))) ++scaled;
  }
  if (negative) scaled = -scaled;
  if (scaled > std::numeric_limits<std::int64_t>::max() ||
      scaled < std::numeric_limits<std::int64_t>::min())
    return false;
  out = Currency::FromScaled(static_cast<std::int64_t>(scaled));
  return true;
}

// ---- Dates ---------------------------------------------------------------

// The fixed text of a date, without its time at midnight; false outside the
// years 1 to 9999.
bool DateTimeText(TDateTime value, String& out) {
  try {
    out = IsoDateTimeText(value, DateTextForm::DateAndTimeOfDay);
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

// ---- Text of values ------------------------------------------------------

template <class T>
String ShortestText(T value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return String(buf, end);
}

String CurrencyText(Currency c) {
  const bool negative = c.Scaled < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(c.Scaled)
                                           : static_cast<std::uint64_t>(c.Scaled);
  String text = (negative ? "-" : "") + std::to_string(magnitude / Currency::Scale);
  std::uint64_t frac = magnitude % Currency::Scale;
  if (frac == 0) return text;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
  String digits = buf;
  digits.erase(digits.find_last_not_of('0') + 1);
  return text + "." + digits;
}

// ---- Conversions ---------------------------------------------------------

// Reads a number from `v` for conversion into `target`; texts go through
// `parseText`, which raises for text that is not a number.
template <class ParseText>
Number NumberFor(const OleVariant& v, TVarType target, ParseText parseText) {
  Number n;
  if (ReadNumber(v, n)) return n;
  if (IsText(v.Type())) return parseText(TextOf(v));
  CastError(v.Type(), target);
}

Number ParseIntegerText(const String& text) {
  Number n;
  if (!ParseNumber(text, n)) InvalidText(text, "integer value");
  return n;
}

Number ParseFloatText(const String& text) {
  Number n;
  if (!ParseNumber(text, n)) InvalidText(text, "floating point value");
  return n;
}

int128 ToIntegerIn(const OleVariant& value, TVarType target, int128 lo, int128 hi) {
  return WithValue(value, [&](const OleVariant& v) {
    const Number n = NumberFor(v, target, ParseIntegerText);
    int128 out = 0;
    if (!NumberToInt(n, lo, hi, out)) OverflowError(v.Type(), target);
    return out;
  });
}

std::int64_t ToSigned(const OleVariant& v, TVarType target, std::int64_t lo, std::int64_t hi) {
  return static_cast<std::int64_t>(ToIntegerIn(v, target, lo, hi));
}

std::uint64_t ToUnsigned(const OleVariant& v, TVarType target, std::uint64_t hi) {
  return static_cast<std::uint64_t>(ToIntegerIn(v, target, 0, hi));
}

double ToDouble(const OleVariant& value, TVarType target) {
  return WithValue(value, [&](const OleVariant& v) {
    return NumberToDouble(NumberFor(v, target, ParseFloatText));
  });
}

double ToSingle(const OleVariant& value) {
  const double d = ToDouble(value, varSingle);
  if (std::isfinite(d) && std::fabs(d) > FLT_MAX) OverflowError(value.Deref().Type(), varSingle);
  return static_cast<float>(d);
}

Currency ToCurrency(const OleVariant& value) {
  return WithValue(value, [&](const OleVariant& v) {
    Currency c;
    if (IsText(v.Type())) {
      const String text = TextOf(v);
      if (!ParseCurrency(text, c)) InvalidText(text, "floating point value");
      return c;
    }
    Number n;
    if (!ReadNumber(v, n)) CastError(v.Type(), varCurrency);
    if (!NumberToCurrency(n, c)) OverflowError(v.Type(), varCurrency);
    return c;
  });
}

bool ToBoolean(const OleVariant& value) {
  return WithValue(value, [&](const OleVariant& v) {
    Number n;
    if (IsText(v.Type())) {
      const String text = TextOf(v);
      const String t = Trim(text);
      if (SameText(t, "true")) return true;
      if (SameText(t, "false")) return false;
      if (!ParseNumber(t, n)) InvalidText(text, "boolean value");
    } else if (!ReadNumber(v, n)) {
      CastError(v.Type(), varBoolean);
    }
    return n.kind == Number::Dbl ? n.d != 0 : n.kind == Number::UInt ? n.u != 0 : n.i != 0;
  });
}

TDateTime ToDateTime(const OleVariant& value) {
  return WithValue(value, [&](const OleVariant& v) {
    if (IsText(v.Type())) {
      const String text = TextOf(v);
      const String trimmed = Trim(text);
      TDateTime d;
      if (!TryParseIsoDateTime(trimmed, d)) InvalidText(text, "date and time");
      return d;
    }
    Number n;
    if (!ReadNumber(v, n)) CastError(v.Type(), varDate);
    return NumberToDouble(n);
  });
}

String ToText(const OleVariant& value, TVarType target) {
  return WithValue(value, [&](const OleVariant& v) -> String {
    const auto& s = VarAccess::Value(v);
    switch (v.Type()) {
      case varEmpty: return String();
      case varBoolean: return std::get<bool>(s) ? "True" : "False";
      case varSmallint:
      case varInteger:
      case varShortInt:
      case varInt64: return std::to_string(std::get<std::int64_t>(s));
      case varByte:
      case varWord:
      case varLongWord:
      case varUInt64: return std::to_string(std::get<std::uint64_t>(s));
      case varSingle: return ShortestText(static_cast<float>(std::get<double>(s)));
      case varDouble: return ShortestText(std::get<double>(s));
      case varCurrency: return CurrencyText(std::get<Currency>(s));
      case varDate: {
        String text;
        if (!DateTimeText(std::get<double>(s), text)) OverflowError(varDate, target);
        return text;
      }
      case varOleStr:
      case varString:
      case varUString: return TextOf(v);
    }
    CastError(v.Type(), target);
  });
}

WideString ToWideText(const OleVariant& value) {
  if (value.Type() == varOleStr) return std::get<WideString>(VarAccess::Value(value));
  return Utf8ToWide(ToText(value, varOleStr));
}

AnsiString ToAnsiText(const OleVariant& value) {
  if (value.Type() == varString) return std::get<AnsiString>(VarAccess::Value(value));
  if (value.Type() == varOleStr) return WideToAnsi(std::get<WideString>(VarAccess::Value(value)));
  return Utf8ToAnsi(ToText(value, varString));
}

ComPtr<IUnknown> ToUnknown(const OleVariant& value) {
  return WithValue(value, [&](const OleVariant& v) -> ComPtr<IUnknown> {
    switch (v.Type()) {
      case varEmpty: return nullptr;
      case varUnknown: return std::get<ComPtr<IUnknown>>(VarAccess::Value(v));
      case varDispatch: return ComPtr<IUnknown>(std::get<ComPtr<IDispatch>>(VarAccess::Value(v)));
    }
    CastError(v.Type(), varUnknown);
  });
}

ComPtr<IDispatch> ToDispatch(const OleVariant& value) {
  return WithValue(value, [&](const OleVariant& v) -> ComPtr<IDispatch> {
    switch (v.Type()) {
      case varEmpty: return nullptr;
      case varDispatch: return std::get<ComPtr<IDispatch>>(VarAccess::Value(v));
      case varUnknown: {
        const auto& unknown = std::get<ComPtr<IUnknown>>(VarAccess::Value(v));
        if (!unknown) return nullptr;
        if (auto disp = unknown.Query<IDispatch>()) return disp;
        break;
      }
    }
    CastError(v.Type(), varDispatch);
  });
}

bool IsValidElemType(TVarType t) {
  switch (t) {
    case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency:
    case varDate: case varOleStr: case varDispatch: case varError: case varBoolean:
    case varVariant: case varUnknown: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: case varUInt64: case varString: case varUString:
      return true;
  }
  return false;
}

// The starting value of an array element of type `t`.
OleVariant ZeroOf(TVarType t) {
  if (t == varVariant) return OleVariant();
  if (t == varError) return OleVariant::FromError(S_OK);
  return VarAsType(OleVariant(), t);
}

VarArrayData& ArrayOf(const OleVariant& v) {
  if (!v.IsArray()) NotAnArray();
  return *VarAccess::Array(v);
}

VarArrayData::Bound BoundOf(const OleVariant& v, std::int32_t dim) {
  const VarArrayData& a = ArrayOf(v);
  if (dim < 1 || dim > static_cast<std::int32_t>(a.DimCount())) OutOfBounds();
  return a.BoundAt(static_cast<std::size_t>(dim - 1));
}

// A failure of the run-time library's arrays: out of memory as std::bad_alloc.
void CheckArray(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  if (FAILED(hr)) CannotCreateArray();
}

// A new one-dimensional byte array of the shared library, `count` elements
// from 0, left unset for a writer that fills them all.
SAFEARRAY* NewByteArray(std::size_t count) {
  if (count > 0x7FFFFFFF) CannotCreateArray();
  SAFEARRAY* a = nullptr;
  CheckArray(SafeArrayAllocDescriptorEx(VT_UI1, 1, &a));
  a->rgsabound[0] = {static_cast<ULONG>(count), 0};
  const HRESULT hr = SafeArrayAllocData(a);
  if (FAILED(hr)) {
    SafeArrayDestroy(a);
    CheckArray(hr);
  }
  return a;
}

// ---- Comparison ----------------------------------------------------------

enum class Kind { Empty, Null, Boolean, Number, Text, Error, Interface, Array };

Kind KindOf(TVarType t) {
  if (t & varArray) return Kind::Array;
  switch (t) {
    case varEmpty: return Kind::Empty;
    case varNull: return Kind::Null;
    case varBoolean: return Kind::Boolean;
    case varError: return Kind::Error;
    case varUnknown:
    case varDispatch: return Kind::Interface;
  }
  return IsText(t) ? Kind::Text : Kind::Number;
}

template <class T>
int Order(const T& a, const T& b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

int CompareNumbers(const Number& a, const Number& b) {
  if (a.kind != Number::Dbl && b.kind != Number::Dbl) {
    auto scaled = [](const Number& n) -> int128 {
      if (n.kind == Number::Cur) return n.i;
      return (n.kind == Number::Int ? int128{n.i} : int128{n.u}) * Currency::Scale;
    };
    return Order(scaled(a), scaled(b));
  }
  // long double holds every 64-bit integer exactly; NaN orders first.
  auto wide = [](const Number& n) -> long double {
    switch (n.kind) {
      case Number::Int: return n.i;
      case Number::UInt: return n.u;
      case Number::Cur: return static_cast<long double>(n.i) / Currency::Scale;
      case Number::Dbl: return n.d;
    }
    return 0;
  };
  const long double x = wide(a), y = wide(b);
  if (std::isnan(x) || std::isnan(y)) return Order(!std::isnan(x), !std::isnan(y));
  return Order(x, y);
}

// Compares UTF-16 texts in code-point order, as UTF-8 texts compare.
int CompareUtf16(std::u16string_view a, std::u16string_view b) {
  auto fix = [](char16_t c) {
    return c >= 0xE000 ? c - 0x800 : c >= 0xD800 ? c + 0x2000 : static_cast<int>(c);
  };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return Order(fix(a[i]), fix(b[i]));
  return Order(a.size(), b.size());
}

int CompareTexts(const OleVariant& a, const OleVariant& b, bool ignoreCase) {
  if (a.Type() == varOleStr && b.Type() == varOleStr) {
    const auto& x = std::get<WideString>(VarAccess::Value(a));
    const auto& y = std::get<WideString>(VarAccess::Value(b));
    return ignoreCase ? CompareWideText(x, y) : CompareUtf16(x, y);
  }
  const String x = TextOf(a), y = TextOf(b);
  return ignoreCase ? CompareText(x, y) : Order(x.compare(y), 0);
}

const void* Identity(const OleVariant& v) {
  const ComPtr<IUnknown> unknown = ToUnknown(v);
  return unknown ? unknown.Query<IUnknown>().get() : nullptr;
}

int CompareValues(const OleVariant& a, const OleVariant& b, bool ignoreCase);

int CompareArrays(const VarArrayData& a, const VarArrayData& b, bool ignoreCase) {
  const std::size_t n = std::min(a.Size(), b.Size());
  for (std::size_t i = 0; i < n; ++i)
    if (int c = CompareValues(a.Get(i), b.Get(i), ignoreCase)) return c;
  return Order(a.Size(), b.Size());
}

int CompareValues(const OleVariant& a, const OleVariant& b, bool ignoreCase) {
  const Kind ka = KindOf(a.Type()), kb = KindOf(b.Type());
  if (ka != kb) return Order(ka, kb);
  const auto& sa = VarAccess::Value(a);
  const auto& sb = VarAccess::Value(b);
  switch (ka) {
    case Kind::Empty:
    case Kind::Null: return 0;
    case Kind::Boolean: return Order(std::get<bool>(sa), std::get<bool>(sb));
    case Kind::Error: return Order(std::get<std::int64_t>(sa), std::get<std::int64_t>(sb));
    case Kind::Text: return CompareTexts(a, b, ignoreCase);
    case Kind::Interface: {
      const void* x = Identity(a);
      const void* y = Identity(b);
      const std::less<const void*> less;
      return less(x, y) ? -1 : less(y, x) ? 1 : 0;
    }
    case Kind::Array: return CompareArrays(*VarAccess::Array(a), *VarAccess::Array(b), ignoreCase);
    case Kind::Number: break;
  }
  Number x, y;
  ReadNumber(a, x);
  ReadNumber(b, y);
  return CompareNumbers(x, y);
}

}  // namespace

// ---- VarArrayData ----------------------------------------------------------

VarArrayData::VarArrayData(TVarType elemType, const std::vector<Bound>& bounds) : elemType_(elemType) {
  const std::size_t size = TotalSize(bounds);
  if (elemType_ != varByte) {
    bounds_ = bounds;
    items_.assign(size, ZeroOf(elemType_));
    return;
  }
  std::vector<SAFEARRAYBOUND> shape;
  for (const Bound& b : bounds) shape.push_back({static_cast<ULONG>(b.count), b.low});
  bytes_ = SafeArrayCreate(VT_UI1, static_cast<UINT>(shape.size()), shape.data());
  if (!bytes_) throw std::bad_alloc();
}

VarArrayData::VarArrayData(const VarArrayData& other)
    : elemType_(other.elemType_), bounds_(other.bounds_), items_(other.items_) {
  if (other.bytes_) CheckArray(SafeArrayCopy(other.bytes_, &bytes_));
}

std::size_t VarArrayData::TotalSize(const std::vector<Bound>& bounds) {
  // Arrays are limited to 2^31 elements, as OLE's are.
  std::uint64_t size = 1;
  for (const Bound& b : bounds) {
    size *= static_cast<std::uint64_t>(b.count);
    if (size > 0x80000000u) CannotCreateArray();
  }
  return static_cast<std::size_t>(size);
}

std::size_t VarArrayData::Size() const {
  if (!bytes_) return items_.size();
  std::size_t size = 1;
  for (USHORT d = 0; d < bytes_->cDims; ++d) size *= bytes_->rgsabound[d].cElements;
  return size;
}

std::size_t VarArrayData::Offset(const std::vector<std::int32_t>& indices) const {
  if (indices.size() != DimCount()) OutOfBounds();
  std::size_t pos = 0, stride = 1;
  for (std::size_t d = 0; d < indices.size(); ++d) {
    const Bound b = BoundAt(d);
    const std::int64_t i = std::int64_t{indices[d]} - b.low;
    if (i < 0 || i >= b.count) OutOfBounds();
    pos += static_cast<std::size_t>(i) * stride;
    stride *= static_cast<std::size_t>(b.count);
  }
  return pos;
}

OleVariant VarArrayData::Get(std::size_t pos) const {
  if (bytes_) return OleVariant(Bytes()[pos]);
  return items_[pos];
}

void VarArrayData::Put(std::size_t pos, const OleVariant& value) {
  if (bytes_) {
    Bytes()[pos] = static_cast<std::uint8_t>(ToUnsigned(value, varByte, 0xFF));
    return;
  }
  items_[pos] = elemType_ == varVariant ? value.Deref() : VarAsType(value, elemType_);
}

void VarArrayData::Redim(std::int32_t highBound) {
  const std::size_t last = DimCount() - 1;
  const std::int32_t low = BoundAt(last).low;
  const std::int64_t count = std::int64_t{highBound} - low + 1;
  if (count < 0 || count > 0x7FFFFFFF) CannotCreateArray();
  std::vector<Bound> newBounds;
  for (std::size_t d = 0; d < DimCount(); ++d) newBounds.push_back(BoundAt(d));
  newBounds.back().count = static_cast<std::int32_t>(count);
  const std::size_t size = TotalSize(newBounds);  // raises when the new shape is too large
  // The last dimension varies slowest: the elements that remain are the
  // storage's head, and new ones (zero) its tail.
  if (bytes_) {
    SAFEARRAYBOUND bound{static_cast<ULONG>(count), low};
    CheckArray(SafeArrayRedim(bytes_, &bound));
    return;
  }
  items_.resize(size, ZeroOf(elemType_));
  bounds_ = std::move(newBounds);
}

// ---- OleVariant ------------------------------------------------------------

OleVariant::ArrayBox::ArrayBox(std::unique_ptr<VarArrayData> d) : data(std::move(d)) {}
OleVariant::ArrayBox::ArrayBox(const ArrayBox& other)
    : data(other.data ? std::make_unique<VarArrayData>(*other.data) : nullptr) {}
OleVariant::ArrayBox::ArrayBox(ArrayBox&&) noexcept = default;
OleVariant::ArrayBox& OleVariant::ArrayBox::operator=(const ArrayBox& other) {
  ArrayBox copy(other);
  data = std::move(copy.data);
  return *this;
}
OleVariant::ArrayBox& OleVariant::ArrayBox::operator=(ArrayBox&&) noexcept = default;
OleVariant::ArrayBox::~ArrayBox() = default;

HRESULT OleVariant::AsError() const {
  if (type_ != varError) CastError(type_, varError);
  return static_cast<HRESULT>(std::get<std::int64_t>(value_));
}

void OleVariant::SetSigned(TVarType type, std::int64_t value) {
  type_ = type;
  value_ = value;
}

void OleVariant::SetUnsigned(TVarType type, std::uint64_t value) {
  type_ = type;
  value_ = value;
}

OleVariant OleVariant::MakeRef(TVarType type, void* target) {
  OleVariant v;
  v.type_ = static_cast<TVarType>(type | varByRef);
  v.value_ = Ref{target};
  return v;
}

OleVariant OleVariant::Null() {
  OleVariant v;
  v.type_ = varNull;
  return v;
}

OleVariant OleVariant::FromDate(TDateTime value) { return VarAccess::MakeDouble(varDate, value); }

OleVariant OleVariant::FromError(HRESULT code) {
  OleVariant v;
  v.SetSigned(varError, code);
  return v;
}

std::int32_t OleVariant::AsInteger() const {
  return static_cast<std::int32_t>(ToSigned(*this, varInteger, INT32_MIN, INT32_MAX));
}
std::int64_t OleVariant::AsInt64() const { return ToSigned(*this, varInt64, INT64_MIN, INT64_MAX); }
std::uint64_t OleVariant::AsUInt64() const { return ToUnsigned(*this, varUInt64, UINT64_MAX); }
double OleVariant::AsDouble() const { return ToDouble(*this, varDouble); }
Currency OleVariant::AsCurrency() const { return ToCurrency(*this); }
bool OleVariant::AsBoolean() const { return ToBoolean(*this); }
TDateTime OleVariant::AsDateTime() const { return ToDateTime(*this); }
String OleVariant::AsString() const { return ToText(*this, varUString); }
WideString OleVariant::AsWideString() const { return WithValue(*this, ToWideText); }
AnsiString OleVariant::AsAnsiString() const { return WithValue(*this, ToAnsiText); }
ComPtr<IUnknown> OleVariant::AsUnknown() const { return ToUnknown(*this); }
ComPtr<IDispatch> OleVariant::AsDispatch() const { return ToDispatch(*this); }

OleVariant OleVariant::Deref() const {
  if (!IsByRef()) return *this;
  const TVarType base = type_ & ~varByRef;
  void* target = std::get<Ref>(value_).target;
  if (base == varDate) return FromDate(*static_cast<double*>(target));
  return VisitRef(base, target, [](auto* p) { return OleVariant(*p); });
}

void OleVariant::AssignThroughRef(const OleVariant& value) {
  if (!IsByRef()) {
    *this = value;
    return;
  }
  const TVarType base = type_ & ~varByRef;
  if (base == varVariant) {
    *static_cast<OleVariant*>(std::get<Ref>(value_).target) = value.Deref();
    return;
  }
  const OleVariant converted = VarAsType(value, base);
  const Storage& s = converted.value_;
  VisitRef(base, std::get<Ref>(value_).target, [&]<class T>(T* p) {
    if constexpr (std::is_same_v<T, OleVariant>)
      *p = converted;
    else if constexpr (std::is_same_v<T, float>)
      *p = static_cast<float>(std::get<double>(s));
    else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double> ||
                       !std::is_arithmetic_v<T>)
      *p = std::get<T>(s);
    else if constexpr (std::is_signed_v<T>)
      *p = static_cast<T>(std::get<std::int64_t>(s));
    else
      *p = static_cast<T>(std::get<std::uint64_t>(s));
  });
}

OleVariant OleVariant::GetElement(std::int32_t index) const {
  return GetElement(std::vector<std::int32_t>{index});
}

OleVariant OleVariant::GetElement(const std::vector<std::int32_t>& indices) const {
  const VarArrayData& a = ArrayOf(*this);
  return a.Get(a.Offset(indices));
}

void OleVariant::PutElement(std::int32_t index, const OleVariant& value) {
  PutElement(std::vector<std::int32_t>{index}, value);
}

void OleVariant::PutElement(const std::vector<std::int32_t>& indices, const OleVariant& value) {
  VarArrayData& a = ArrayOf(*this);
  a.Put(a.Offset(indices), value);
}

bool operator==(const OleVariant& a, const OleVariant& b) { return VarCompare(a, b) == 0; }

std::weak_ordering operator<=>(const OleVariant& a, const OleVariant& b) { return VarCompare(a, b) <=> 0; }

// ---- Free functions --------------------------------------------------------

TVarType VarType(const OleVariant& v) { return v.Type(); }
bool VarIsEmpty(const OleVariant& v) { return v.IsEmpty(); }
bool VarIsNull(const OleVariant& v) { return v.IsNull(); }
bool VarIsArray(const OleVariant& v) { return v.IsArray(); }
bool VarIsByRef(const OleVariant& v) { return v.IsByRef(); }

bool VarIsNumeric(const OleVariant& v) {
  const TVarType t = v.Deref().Type();
  return KindOf(t) == Kind::Number;
}

bool VarIsStr(const OleVariant& v) { return IsText(v.Deref().Type()); }

String VarTypeAsText(TVarType type) {
  static const char* const names[] = {
      "Empty", "Null", "Smallint", "Integer", "Single", "Double", "Currency", "Date", "OleStr",
      "Dispatch", "Error", "Boolean", "Variant", "Unknown", "Decimal", "$000F", "ShortInt", "Byte",
      "Word", "LongWord", "Int64", "UInt64"};
  const TVarType base = type & varTypeMask;
  String name;
  if (base < std::size(names))
    name = names[base];
  else if (base == varString)
    name = "String";
  else if (base == varUString)
    name = "UnicodeString";
  else {
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%04X", static_cast<unsigned>(base));
    name = buf;
  }
  if (type & varArray) name = "Array " + name;
  if (type & varByRef) name = "ByRef " + name;
  return name;
}

OleVariant VarAsType(const OleVariant& value, TVarType type) {
  if (value.Type() == type && !value.IsByRef()) return value;
  if (type == varVariant) return value.Deref();
  if (type & (varArray | varByRef)) {
    if (value.Deref().Type() == type) return value.Deref();
    CastError(value.Type(), type);
  }
  switch (type) {
    case varEmpty: return OleVariant();
    case varNull: return OleVariant::Null();
    case varSmallint: return static_cast<std::int16_t>(ToSigned(value, type, INT16_MIN, INT16_MAX));
    case varInteger: return static_cast<std::int32_t>(ToSigned(value, type, INT32_MIN, INT32_MAX));
    case varShortInt: return static_cast<std::int8_t>(ToSigned(value, type, INT8_MIN, INT8_MAX));
    case varInt64: return ToSigned(value, type, INT64_MIN, INT64_MAX);
    case varByte: return static_cast<std::uint8_t>(ToUnsigned(value, type, UINT8_MAX));
    case varWord: return static_cast<std::uint16_t>(ToUnsigned(value, type, UINT16_MAX));
    case varLongWord: return static_cast<std::uint32_t>(ToUnsigned(value, type, UINT32_MAX));
    case varUInt64: return ToUnsigned(value, type, UINT64_MAX);
    case varSingle: return static_cast<float>(ToSingle(value));
    case varDouble: return ToDouble(value, type);
    case varCurrency: return ToCurrency(value);
    case varDate: return OleVariant::FromDate(ToDateTime(value));
    case varBoolean: return ToBoolean(value);
    case varOleStr: return value.AsWideString();
    case varUString: return ToText(value, type);
    case varString: return value.AsAnsiString();
    case varUnknown: return ToUnknown(value);
    case varDispatch: return ToDispatch(value);
    case varError: {
      const OleVariant v = value.Deref();
      if (v.Type() == varError) return v;
      CastError(v.Type(), varError);
    }
  }
  throw EVariantError("Invalid variant type");
}

String VarToStr(const OleVariant& v) { return v.Deref().IsNull() ? String() : v.AsString(); }

const String* VarUStringText(const OleVariant& v) {
  return v.Type() == varUString ? &std::get<String>(VarAccess::Value(v)) : nullptr;
}

WideString VarToWideStr(const OleVariant& v) {
  return v.Deref().IsNull() ? WideString() : v.AsWideString();
}

int VarCompare(const OleVariant& a, const OleVariant& b, bool ignoreCase) {
  return WithValue(a, [&](const OleVariant& x) {
    return WithValue(b, [&](const OleVariant& y) { return CompareValues(x, y, ignoreCase); });
  });
}

bool VarSameValue(const OleVariant& a, const OleVariant& b, bool ignoreCase) {
  return VarCompare(a, b, ignoreCase) == 0;
}

OleVariant VarArrayCreate(const std::vector<std::int32_t>& bounds, TVarType elemType) {
  if (bounds.empty() || bounds.size() % 2 != 0 || bounds.size() > 128) CannotCreateArray();
  if (!IsValidElemType(elemType)) throw EVariantError("Invalid variant type");
  std::vector<VarArrayData::Bound> dims;
  for (std::size_t i = 0; i < bounds.size(); i += 2) {
    const std::int64_t count = std::int64_t{bounds[i + 1]} - bounds[i] + 1;
    if (count < 0 || count > 0x7FFFFFFF) CannotCreateArray();
    dims.push_back({bounds[i], static_cast<std::int32_t>(count)});
  }
  return VarAccess::MakeArray(std::make_unique<VarArrayData>(elemType, std::move(dims)));
}

OleVariant VarArrayOf(std::vector<OleVariant> values) {
  OleVariant v = VarArrayCreate({0, static_cast<std::int32_t>(values.size()) - 1}, varVariant);
  VarArrayData& a = *VarAccess::Array(v);
  for (std::size_t i = 0; i < values.size(); ++i) a.Put(i, values[i]);
  return v;
}

std::int32_t VarArrayDimCount(const OleVariant& v) {
  return v.IsArray() ? static_cast<std::int32_t>(VarAccess::Array(v)->DimCount()) : 0;
}

std::int32_t VarArrayLowBound(const OleVariant& v, std::int32_t dim) { return BoundOf(v, dim).low; }

std::int32_t VarArrayHighBound(const OleVariant& v, std::int32_t dim) {
  const auto& b = BoundOf(v, dim);
  return b.low + b.count - 1;
}

void VarArrayRedim(OleVariant& v, std::int32_t highBound) { ArrayOf(v).Redim(highBound); }

OleVariant VarArrayFromBytes(std::span<const std::uint8_t> bytes) {
  SAFEARRAY* array = NewByteArray(bytes.size());
  if (!bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
  return VarArrayAdoptBytes(array);
}

std::span<const std::uint8_t> VarArrayBytes(const OleVariant& v) {
  if (v.Type() != (varArray | varByte)) CastError(v.Type(), varArray | varByte);
  return VarAccess::Array(v)->Bytes();
}

std::span<std::uint8_t> VarArrayBytes(OleVariant& v) {
  if (v.Type() != (varArray | varByte)) CastError(v.Type(), varArray | varByte);
  return VarAccess::Array(v)->Bytes();
}

OleVariant VarArrayAdoptBytes(SAFEARRAY* bytes) {
  if (!bytes) NotAnArray();
  struct Destroyer {
    void operator()(SAFEARRAY* a) const { SafeArrayDestroy(a); }
  };
  std::unique_ptr<SAFEARRAY, Destroyer> held(bytes);
  auto data = std::make_unique<VarArrayData>(held.release());
  return VarAccess::MakeArray(std::move(data));
}

SAFEARRAY* VarArrayReleaseBytes(OleVariant& v) {
  if (v.Type() != (varArray | varByte)) CastError(v.Type(), varArray | varByte);
  SAFEARRAY* bytes = VarAccess::Array(v)->ReleaseBytes();
  v = OleVariant();
  return bytes;
}

// ---- VarByteArrayWriter ----------------------------------------------------

VarByteArrayWriter::VarByteArrayWriter(std::size_t room)
    : array_(NewByteArray(std::min<std::size_t>(room, 0x7FFFFFFF))),
      data_(static_cast<std::uint8_t*>(array_->pvData)),
      capacity_(array_->rgsabound[0].cElements) {}

VarByteArrayWriter::~VarByteArrayWriter() { SafeArrayDestroy(array_); }

void VarByteArrayWriter::Grow(std::size_t more) {
  if (more > 0x7FFFFFFF - size_) CannotCreateArray();
  // Twice as much room, as a vector grows, within OLE's limit.
  const std::size_t room = std::max(size_ + more, std::min<std::size_t>(2 * capacity_, 0x7FFFFFFF));
  SAFEARRAY* grown = NewByteArray(room);
  if (size_) std::memcpy(grown->pvData, data_, size_);
  SafeArrayDestroy(std::exchange(array_, grown));
  data_ = static_cast<std::uint8_t*>(grown->pvData);
  capacity_ = room;
}

OleVariant VarByteArrayWriter::Finish() {
  SAFEARRAYBOUND bound{static_cast<ULONG>(size_), 0};
  CheckArray(SafeArrayRedim(array_, &bound));
  capacity_ = size_;
  SAFEARRAY* bytes = std::exchange(array_, nullptr);
  return VarArrayAdoptBytes(bytes);
}
