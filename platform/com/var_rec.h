// The open-array item, TVarRec: one tagged value of a list of values of mixed
// kinds, as table operations take key values, field values and parameters;
// and OpenArray, the read-only view through which such a list is passed.
//
// An item is made implicitly from an ordinary value, so that a list is
// written as a braced list at the call:
//
//   VarArrayOfConst({42, "Пояснения", true, 2.5, u"wide"});
//
// Integers of up to 32 bits become vtInteger (unsigned 32-bit ones vtInt64,
// so that they keep their value); 64-bit signed integers vtInt64; floating
// values vtExtended; char an 8-bit character in the ANSI code page and
// char16_t a wide character; String, string_view and const char* native
// text (vtUnicodeString); WideString and const char16_t* wide text;
// AnsiString 8-bit text; Currency; OleVariant a variant; a pointer to an
// object derived from TObject an object reference; an interface pointer or a
// ComPtr an interface reference; a std::type_info a class reference; nullptr
// an untyped nil pointer. Short strings and the three pointer kinds are made
// only on purpose, with the From... makers. Items own what they hold, except
// the three pointer kinds and objects, which the caller keeps alive.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

#include "platform/com/currency.h"
#include "platform/com/variant.h"
#include "platform/rtl/object.h"

// The kinds of an item, with their customary ordinals.
enum TVarRecKind : std::uint8_t {
  vtInteger,        // 32-bit signed integer
  vtBoolean,
  vtChar,           // one 8-bit character
  vtExtended,       // extended float
  vtString,         // short string: at most 255 8-bit characters
  vtPointer,        // untyped pointer
  vtPChar,          // pointer to 8-bit characters, zero-terminated
  vtObject,         // object reference
  vtClass,          // class reference
  vtWideChar,       // one UTF-16 code unit
  vtPWideChar,      // pointer to UTF-16 code units, zero-terminated
  vtAnsiString,     // 8-bit string
  vtCurrency,
  vtVariant,        // a variant
  vtInterface,      // interface reference
  vtWideString,     // UTF-16 string
  vtInt64,          // 64-bit signed integer
  vtUnicodeString,  // native (UTF-8) string
};

class TVarRec {
 public:
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
             !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t> &&
             !(std::is_unsigned_v<T> && sizeof(T) == 8))
  TVarRec(T value) {
    if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>))
      Set(vtInteger, std::int32_t(value));
    else
      Set(vtInt64, std::int64_t(value));
  }
  // Only a real bool: pointers and numbers must not turn into Booleans.
  template <std::same_as<bool> B>
  TVarRec(B value) {
    Set(vtBoolean, bool{value});
  }
  TVarRec(char value) { Set(vtChar, value); }
  TVarRec(char16_t value) { Set(vtWideChar, value); }
  template <std::floating_point F>
  TVarRec(F value) {
    Set(vtExtended, static_cast<long double>(value));
  }
  TVarRec(Currency value) { Set(vtCurrency, value); }
  TVarRec(String value) { Set(vtUnicodeString, std::move(value)); }
  TVarRec(std::string_view value) : TVarRec(String(value)) {}
  TVarRec(const char* value) : TVarRec(String(value)) {}
  TVarRec(WideString value) { Set(vtWideString, std::move(value)); }
  TVarRec(const char16_t* value) : TVarRec(WideString(value)) {}
  TVarRec(AnsiString value) { Set(vtAnsiString, std::move(value)); }
  TVarRec(OleVariant value) { Set(vtVariant, std::move(value)); }
  template <class I>
  TVarRec(const ComPtr<I>& value) {
    Set(vtInterface, ComPtr<IUnknown>(value.get()));
  }
  // An object when T derives from TObject (objects that implement interfaces
  // included), otherwise an interface reference.
  template <class T>
    requires(std::is_base_of_v<TObject, T> || std::is_base_of_v<IUnknown, T>)
  TVarRec(T* value) {
    if constexpr (std::is_base_of_v<TObject, T>)
      Set(vtObject, static_cast<TObject*>(const_cast<std::remove_cv_t<T>*>(value)));
    else
      Set(vtInterface, ComPtr<IUnknown>(const_cast<std::remove_cv_t<T>*>(value)));
  }
  TVarRec(const std::type_info& value) { Set(vtClass, &value); }
  TVarRec(std::nullptr_t) { Set(vtPointer, static_cast<const void*>(nullptr)); }

  // A short string; a text of more than 255 bytes raises EConvertError, since
  // a short string cannot hold it.
  static TVarRec FromShortString(AnsiString value);
  static TVarRec FromPointer(const void* value) { return TVarRec(vtPointer, value); }
  static TVarRec FromPChar(const char* value) { return TVarRec(vtPChar, value); }
  static TVarRec FromPWideChar(const char16_t* value) { return TVarRec(vtPWideChar, value); }

  TVarRecKind Kind() const { return kind_; }

  // The value, read as the item's kind holds it; reading another kind raises
  // std::bad_variant_access.
  std::int32_t AsInteger() const { return std::get<std::int32_t>(value_); }
  bool AsBoolean() const { return std::get<bool>(value_); }
  char AsChar() const { return std::get<char>(value_); }
  long double AsExtended() const { return std::get<long double>(value_); }
  // vtString and vtAnsiString.
  const AnsiString& AsAnsiString() const { return std::get<AnsiString>(value_); }
  const void* AsPointer() const { return std::get<const void*>(value_); }
  const char* AsPChar() const { return std::get<const char*>(value_); }
  TObject* AsObject() const { return std::get<TObject*>(value_); }
  const std::type_info& AsClass() const { return *std::get<const std::type_info*>(value_); }
  char16_t AsWideChar() const { return std::get<char16_t>(value_); }
  const char16_t* AsPWideChar() const { return std::get<const char16_t*>(value_); }
  Currency AsCurrency() const { return std::get<Currency>(value_); }
  const OleVariant& AsVariant() const { return std::get<OleVariant>(value_); }
  const ComPtr<IUnknown>& AsInterface() const { return std::get<ComPtr<IUnknown>>(value_); }
  const WideString& AsWideString() const { return std::get<WideString>(value_); }
  std::int64_t AsInt64() const { return std::get<std::int64_t>(value_); }
  // vtUnicodeString.
  const String& AsString() const { return std::get<String>(value_); }

 private:
  using Storage = std::variant<std::int32_t, bool, char, long double, AnsiString, const void*, const char*,
                               TObject*, const std::type_info*, char16_t, const char16_t*, Currency, OleVariant,
                               ComPtr<IUnknown>, WideString, std::int64_t, String>;

  template <class V>
  TVarRec(TVarRecKind kind, V value) {
    Set(kind, std::move(value));
  }
  template <class V>
  void Set(TVarRecKind kind, V value) {
    kind_ = kind;
    value_ = std::move(value);
  }

  TVarRecKind kind_ = vtPointer;
  Storage value_;
};

// A read-only view of the items of an open array: a braced list, a vector or
// a span. A braced list lives until the end of the full expression of the
// call it is written in, which is all that a parameter needs.
template <class T>
class OpenArray {
 public:
  constexpr OpenArray() = default;
  constexpr OpenArray(std::initializer_list<T> items) : items_(items.begin(), items.size()) {}
  OpenArray(const std::vector<T>& items) : items_(items) {}
  constexpr OpenArray(std::span<const T> items) : items_(items) {}

  constexpr std::size_t size() const { return items_.size(); }
  constexpr bool empty() const { return items_.empty(); }
  constexpr const T& operator[](std::size_t i) const { return items_[i]; }
  constexpr auto begin() const { return items_.begin(); }
  constexpr auto end() const { return items_.end(); }

 private:
  std::span<const T> items_;
};

// An open array of items of mixed kinds.
using TArrayOfConst = OpenArray<TVarRec>;
