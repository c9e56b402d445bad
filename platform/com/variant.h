// OleVariant, the OLE automation variant: one value of any of the OLE type
// codes, a variant array with bounds, or a reference to a typed value (for the
// in-out arguments of late-bound calls).
//
// Variants have value semantics: copying one copies its array (as VariantCopy
// does), while interface references are shared and counted. Conversions
// between the codes follow OLE's rules (booleans are -1 and 0 as numbers,
// numbers round to the nearest, ties to even) and raise EVariantError, or
// EConvertError for text that does not read as the requested type. Texts of
// numbers and dates use the invariant forms: "1234.5", "2024-03-01 12:30:00".
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/com/currency.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/com/widestring.h"
#include "platform/rtl/text_types.h"

using TVarType = std::uint16_t;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varDispatch = 0x0009;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varUnknown = 0x000D;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varUInt64 = 0x0015;
constexpr TVarType varString = 0x0100;   // AnsiString
constexpr TVarType varUString = 0x0102;  // String (UTF-8)
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;
constexpr TVarType varByRef = 0x4000;

class OleVariant;
class VarArrayData;
struct SAFEARRAY;

// The type code of a C++ type when a variant refers to a value of it.
template <class T>
struct VarTypeOf;
template <> struct VarTypeOf<std::int16_t> { static constexpr TVarType value = varSmallint; };
template <> struct VarTypeOf<std::int32_t> { static constexpr TVarType value = varInteger; };
template <> struct VarTypeOf<float> { static constexpr TVarType value = varSingle; };
template <> struct VarTypeOf<double> { static constexpr TVarType value = varDouble; };
template <> struct VarTypeOf<Currency> { static constexpr TVarType value = varCurrency; };
template <> struct VarTypeOf<WideString> { static constexpr TVarType value = varOleStr; };
template <> struct VarTypeOf<ComPtr<IDispatch>> { static constexpr TVarType value = varDispatch; };
template <> struct VarTypeOf<bool> { static constexpr TVarType value = varBoolean; };
template <> struct VarTypeOf<OleVariant> { static constexpr TVarType value = varVariant; };
template <> struct VarTypeOf<ComPtr<IUnknown>> { static constexpr TVarType value = varUnknown; };
template <> struct VarTypeOf<std::int8_t> { static constexpr TVarType value = varShortInt; };
template <> struct VarTypeOf<std::uint8_t> { static constexpr TVarType value = varByte; };
template <> struct VarTypeOf<std::uint16_t> { static constexpr TVarType value = varWord; };
template <> struct VarTypeOf<std::uint32_t> { static constexpr TVarType value = varLongWord; };
template <> struct VarTypeOf<std::int64_t> { static constexpr TVarType value = varInt64; };
template <> struct VarTypeOf<std::uint64_t> { static constexpr TVarType value = varUInt64; };
template <> struct VarTypeOf<AnsiString> { static constexpr TVarType value = varString; };
template <> struct VarTypeOf<String> { static constexpr TVarType value = varUString; };

// Integer types that map to an integer code by size and signedness; the
// character and Boolean types are excluded so that they cannot slip in.
template <class T>
concept VarIntegral = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                      !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                      !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

class OleVariant {
 public:
  OleVariant() = default;  // Empty
  template <VarIntegral T>
  OleVariant(T value) {
    if constexpr (std::is_signed_v<T>) {
      constexpr TVarType codes[] = {varShortInt, varSmallint, 0, varInteger, 0, 0, 0, varInt64};
      SetSigned(codes[sizeof(T) - 1], value);
    } else {
      constexpr TVarType codes[] = {varByte, varWord, 0, varLongWord, 0, 0, 0, varUInt64};
      SetUnsigned(codes[sizeof(T) - 1], value);
    }
  }
  // Only a real bool: pointers and numbers must not turn into Booleans.
  template <std::same_as<bool> B>
  OleVariant(B value) : type_(varBoolean), value_(bool{value}) {}
  OleVariant(float value) : type_(varSingle), value_(double{value}) {}
  OleVariant(double value) : type_(varDouble), value_(value) {}
  OleVariant(Currency value) : type_(varCurrency), value_(value) {}
  OleVariant(WideString value) : type_(varOleStr), value_(std::move(value)) {}
  OleVariant(const char16_t* value) : OleVariant(WideString(value)) {}
  OleVariant(String value) : type_(varUString), value_(std::move(value)) {}
  OleVariant(const char* value) : OleVariant(String(value)) {}
  OleVariant(AnsiString value) : type_(varString), value_(std::move(value)) {}
  OleVariant(ComPtr<IUnknown> value) : type_(varUnknown), value_(std::move(value)) {}
  OleVariant(ComPtr<IDispatch> value) : type_(varDispatch), value_(std::move(value)) {}
  OleVariant(IUnknown* value) : OleVariant(ComPtr<IUnknown>(value)) {}
  OleVariant(IDispatch* value) : OleVariant(ComPtr<IDispatch>(value)) {}

  static OleVariant Null();
  static OleVariant FromDate(TDateTime value);
  static OleVariant FromError(HRESULT code);
  // A reference to `target`, which must outlive the variant and its copies.
  template <class T>
  static OleVariant ByRef(T* target) {
    return MakeRef(VarTypeOf<T>::value, target);
  }
  static OleVariant ByRefDate(TDateTime* target) { return MakeRef(varDate, target); }

  // The type code, with varArray and varByRef as they apply.
  TVarType Type() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsArray() const { return (type_ & varArray) != 0; }
  bool IsByRef() const { return (type_ & varByRef) != 0; }

  // The value, converted to the type asked for. Empty reads as zero, false or
  // the empty text; Null does not convert to anything.
  std::int32_t AsInteger() const;
  std::int64_t AsInt64() const;
  std::uint64_t AsUInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  String AsString() const;
  WideString AsWideString() const;
  AnsiString AsAnsiString() const;
  // Empty reads as nil; a variant holding IUnknown is asked for IDispatch.
  ComPtr<IUnknown> AsUnknown() const;
  ComPtr<IDispatch> AsDispatch() const;
  // The code of an error variant; raises EVariantError for any other.
  HRESULT AsError() const;

  // For a by-reference variant, a copy of the value referred to; otherwise a copy.
  OleVariant Deref() const;
  // Writes `value` where this variant refers to, converted to the type of
  // the target; a variant that is not by reference takes `value` itself.
  void AssignThroughRef(const OleVariant& value);

  // Elements of a one-dimensional array by index, or of any array by one
  // index per dimension; an index outside the bounds raises EVariantError.
  OleVariant GetElement(std::int32_t index) const;
  OleVariant GetElement(const std::vector<std::int32_t>& indices) const;
  // Stores `value` converted to the array's element type.
  void PutElement(std::int32_t index, const OleVariant& value);
  void PutElement(const std::vector<std::int32_t>& indices, const OleVariant& value);

  // Equality and order as VarCompare sees them (case-sensitive), so that
  // variants can be keys of ordered containers.
  friend bool operator==(const OleVariant& a, const OleVariant& b);
  friend std::weak_ordering operator<=>(const OleVariant& a, const OleVariant& b);

 private:
  friend struct VarAccess;

  // Owns a variant array; copying it copies the array.
  struct ArrayBox {
    std::unique_ptr<VarArrayData> data;  // nil only once moved from
    explicit ArrayBox(std::unique_ptr<VarArrayData> d);
    ArrayBox(const ArrayBox& other);
    ArrayBox(ArrayBox&&) noexcept;
    ArrayBox& operator=(const ArrayBox& other);
    ArrayBox& operator=(ArrayBox&&) noexcept;
    ~ArrayBox();
  };
  struct Ref {
    void* target;
  };
  // Signed integer codes keep their value as int64, unsigned ones as uint64,
  // floating codes (single, double, date) as double, error codes as int64.
  using Storage = std::variant<std::monostate, std::int64_t, std::uint64_t, double, Currency, bool,
                               WideString, AnsiString, String, ComPtr<IUnknown>, ComPtr<IDispatch>,
                               ArrayBox, Ref>;

  void SetSigned(TVarType type, std::int64_t value);
  void SetUnsigned(TVarType type, std::uint64_t value);
  static OleVariant MakeRef(TVarType type, void* target);

  TVarType type_ = varEmpty;
  Storage value_;
};

TVarType VarType(const OleVariant& v);
bool VarIsEmpty(const OleVariant& v);
bool VarIsNull(const OleVariant& v);
bool VarIsArray(const OleVariant& v);
bool VarIsByRef(const OleVariant& v);
// True for the integer, floating, currency and date codes (not Boolean).
bool VarIsNumeric(const OleVariant& v);
// True for the three text codes.
bool VarIsStr(const OleVariant& v);
// The name of a type code as messages show it: "Integer", "OleStr", "Array Variant".
String VarTypeAsText(TVarType type);

// The value converted to `type` (a scalar code, or varVariant for a plain
// copy of the value referred to); raises as the As... readers do.
OleVariant VarAsType(const OleVariant& v, TVarType type);
// Text of a variant, Null reading as the empty text.
String VarToStr(const OleVariant& v);
// The UTF-8 text of a varUString variant where the variant holds it (valid
// while the variant stays unchanged), for a reader that copies the text
// anyway; nil for any other variant.
const String* VarUStringText(const OleVariant& v);
WideString VarToWideStr(const OleVariant& v);

// Orders two variants for keys and searches: <0, 0 or >0. Numbers (integers,
// floating, currency, dates) compare by value with numbers, texts (of any of
// the three codes) by their characters with texts, Booleans false before
// true, interfaces by object identity, arrays element by element (in OLE's
// order: the first index varies fastest). Values of
// different kinds order by kind: Empty, Null, Boolean, number, text, error
// code, interface, array. `ignoreCase` compares texts without regard to
// letter case under the user's locale.
int VarCompare(const OleVariant& a, const OleVariant& b, bool ignoreCase = false);
bool VarSameValue(const OleVariant& a, const OleVariant& b, bool ignoreCase = false);

// Variant arrays. `bounds` holds a low and a high bound per dimension (a high
// bound one below the low gives an empty dimension); elements start as the
// element type's zero (Empty for varVariant). Dimensions count from 1.
OleVariant VarArrayCreate(const std::vector<std::int32_t>& bounds, TVarType elemType);
// A one-dimensional varVariant array, low bound 0, of the values in order.
OleVariant VarArrayOf(std::vector<OleVariant> values);
std::int32_t VarArrayDimCount(const OleVariant& v);  // 0 when `v` is not an array
std::int32_t VarArrayLowBound(const OleVariant& v, std::int32_t dim);
std::int32_t VarArrayHighBound(const OleVariant& v, std::int32_t dim);
// Changes the high bound of the last dimension, keeping the elements that remain.
void VarArrayRedim(OleVariant& v, std::int32_t highBound);
// Byte arrays (varArray | varByte), which carry data packets and blobs, are
// held as SAFEARRAYs of VT_UI1 made by the shared run-time library, of the
// variant's bounds, so that one crosses an interface slot without a copy
// (ole_variant.h). Copying the variant copies the array.
//
// A one-dimensional byte array, low bound 0, holding a copy of `bytes`.
OleVariant VarArrayFromBytes(std::span<const std::uint8_t> bytes);
// The elements of a byte array in place (the array must stay unchanged in
// size while the view is used); raises EVariantError for any other variant.
std::span<const std::uint8_t> VarArrayBytes(const OleVariant& v);
std::span<std::uint8_t> VarArrayBytes(OleVariant& v);
// A byte array holding `bytes`, a VT_UI1 SAFEARRAY of the shared library
// (unlocked, of any bounds), which it now owns; `bytes` is destroyed even
// when this raises.
OleVariant VarArrayAdoptBytes(SAFEARRAY* bytes);
// Gives up the SAFEARRAY of the byte array `v`, which the caller now owns,
// and leaves `v` empty; raises EVariantError for any other variant.
SAFEARRAY* VarArrayReleaseBytes(OleVariant& v);

// Writes a one-dimensional byte array in place, for a writer of many bytes
// (a data packet): the room is allocated without being zeroed, grows as a
// vector grows, and Finish cuts it to what was written.
class VarByteArrayWriter {
 public:
  // `room`: the bytes expected; pages of room never written are never touched.
  explicit VarByteArrayWriter(std::size_t room);
  VarByteArrayWriter(const VarByteArrayWriter&) = delete;
  VarByteArrayWriter& operator=(const VarByteArrayWriter&) = delete;
  ~VarByteArrayWriter();

  void Append(const void* data, std::size_t size) {
    if (capacity_ - size_ < size) Grow(size);
    if (size) std::memcpy(data_ + size_, data, size);
    size_ += size;
  }
  std::size_t Size() const { return size_; }
  // Writes over bytes appended already: a count that is known only once
  // what it counts is written.
  void Overwrite(std::size_t at, const void* data, std::size_t size) {
    if (at > size_ || size > size_ - at) throw std::out_of_range("VarByteArrayWriter::Overwrite past the bytes written");
    std::memcpy(data_ + at, data, size);
  }
  // The array of the bytes appended, low bound 0; nothing is appended after.
  OleVariant Finish();

 private:
  void Grow(std::size_t more);

  SAFEARRAY* array_;
  std::uint8_t* data_;  // array_'s elements
  std::size_t capacity_;
  std::size_t size_ = 0;
};
