#include "platform/rtl/text.h"

#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/locid.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/utf8.h"

namespace {

icu::UnicodeString ToUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

icu::UnicodeString ToUnicode(std::u16string_view text) {
  return icu::UnicodeString(text.data(), static_cast<int32_t>(text.size()));
}

WideString ToWide(const icu::UnicodeString& s) {
  return WideString(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

String ToUtf8(const icu::UnicodeString& s) {
  String out;
  s.toUTF8String(out);
  return out;
}

std::mutex& CodePageMutex() {
  static std::mutex m;
  return m;
}

String& CodePageName() {
  static String name = [] {
    const char* env = std::getenv("QAV_ANSI_CODEPAGE");
    return String(env && *env ? env : "windows-1251");
  }();
  return name;
}

// ICU converters are not thread-safe, so each thread keeps its own, reopened
// when the code page setting changes.
struct ConverterDeleter {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterDeleter>;

Converter OpenConverter(const String& name) {
  UErrorCode err = U_ZERO_ERROR;
  Converter c(ucnv_open(name.c_str(), &err));
  if (U_FAILURE(err) || !c) return nullptr;
  err = U_ZERO_ERROR;
  ucnv_setSubstChars(c.get(), "?", 1, &err);
  return c;
}

UConverter* AnsiConverter() {
  thread_local Converter converter;
  thread_local String converterName;
  String name = AnsiCodePage();
  if (!converter || converterName != name) {
    converter = OpenConverter(name);
    converterName = name;
  }
  return converter.get();
}

const icu::Collator* ThreadCollator(bool ignoreCase) {
  thread_local std::unique_ptr<icu::Collator> exact, caseless;
  auto& slot = ignoreCase ? caseless : exact;
  if (!slot) {
    // The C and POSIX locales map to ICU's en_US_POSIX, whose collation is
    // plain code-point order with case as a primary difference; the root
    // collation is what a user of such a locale expects.
    icu::Locale locale = icu::Locale::getDefault();
    if (String(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
    UErrorCode err = U_ZERO_ERROR;
    slot.reset(icu::Collator::createInstance(locale, err));
    if (U_FAILURE(err) || !slot) {
      err = U_ZERO_ERROR;
      slot.reset(icu::Collator::createInstance(icu::Locale::getRoot(), err));
    }
    if (slot) slot->setStrength(ignoreCase ? icu::Collator::SECONDARY : icu::Collator::TERTIARY);
  }
  return slot.get();
}

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

WideString Utf8ToWide(std::string_view text) { return ToWide(ToUnicode(text)); }

String WideToUtf8(std::u16string_view text) { return ToUtf8(ToUnicode(text)); }

String AnsiCodePage() {
  std::lock_guard lock(CodePageMutex());
  return CodePageName();
}

void SetAnsiCodePage(const String& name) {
  if (!OpenConverter(name)) throw EConvertError("Unknown code page '" + name + "'");
  std::lock_guard lock(CodePageMutex());
  CodePageName() = name;
}

AnsiString WideToAnsi(std::u16string_view text) {
  UConverter* conv = AnsiConverter();
  if (!conv || text.empty()) return {};
  std::string out(static_cast<std::size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(text.size(), ucnv_getMaxCharSize(conv))), '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()), text.data(),
                              static_cast<int32_t>(text.size()), &err);
  if (U_FAILURE(err)) return {};
  out.resize(static_cast<std::size_t>(n));
  return AnsiString::FromBytes(std::move(out));
}

WideString AnsiToWide(const AnsiString& text) {
  UConverter* conv = AnsiConverter();
  if (!conv || text.empty()) return {};
  std::u16string out(text.size() * 2 + 1, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(conv, out.data(), static_cast<int32_t>(out.size()), text.c_str(),
                            static_cast<int32_t>(text.size()), &err);
  if (U_FAILURE(err)) return {};
  out.resize(static_cast<std::size_t>(n));
  return out;
}

AnsiString Utf8ToAnsi(std::string_view text) { return WideToAnsi(Utf8ToWide(text)); }

String AnsiToUtf8(const AnsiString& text) { return WideToUtf8(AnsiToWide(text)); }

char32_t FoldCase(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  return char32_t(u_foldCase(UChar32(cp), U_FOLD_CASE_DEFAULT));
}

int CompareText(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = FoldCase(NextCodePoint(a, i));
    const char32_t y = FoldCase(NextCodePoint(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  return Sign(int(i < a.size()) - int(j < b.size()));
}

bool SameText(std::string_view a, std::string_view b) { return a == b || CompareText(a, b) == 0; }

bool StartsText(std::string_view text, std::string_view prefix) {
  std::size_t i = 0, j = 0;
  while (j < prefix.size()) {
    if (i >= text.size()) return false;
    if (FoldCase(NextCodePoint(text, i)) != FoldCase(NextCodePoint(prefix, j))) return false;
  }
  return true;
}

int CompareWideText(std::u16string_view a, std::u16string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    UChar32 x, y;
    U16_NEXT(a.data(), i, a.size(), x);
    U16_NEXT(b.data(), j, b.size(), y);
    x = u_foldCase(x, U_FOLD_CASE_DEFAULT);
    y = u_foldCase(y, U_FOLD_CASE_DEFAULT);
    if (x != y) return x < y ? -1 : 1;
  }
  return Sign(int(i < a.size()) - int(j < b.size()));
}

bool SameWideText(std::u16string_view a, std::u16string_view b) {
  return a == b || CompareWideText(a, b) == 0;
}

WideString FoldWideText(std::u16string_view text) {
  WideString folded;
  folded.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    if (U_IS_BMP(c)) {
      folded += char16_t(c);
    } else {
      folded += char16_t(U16_LEAD(c));
      folded += char16_t(U16_TRAIL(c));
    }
  }
  return folded;
}

String AnsiUpperCase(std::string_view text) { return ToUtf8(ToUnicode(text).toUpper(icu::Locale::getDefault())); }

String AnsiLowerCase(std::string_view text) { return ToUtf8(ToUnicode(text).toLower(icu::Locale::getDefault())); }

WideString WideUpperCase(std::u16string_view text) {
  return ToWide(ToUnicode(text).toUpper(icu::Locale::getDefault()));
}

WideString WideLowerCase(std::u16string_view text) {
  return ToWide(ToUnicode(text).toLower(icu::Locale::getDefault()));
}

int CompareStrings(std::string_view a, std::string_view b, bool ignoreCase) {
  const icu::Collator* coll = ThreadCollator(ignoreCase);
  if (!coll) return Sign(a.compare(b));
  UErrorCode err = U_ZERO_ERROR;
  UCollationResult r = coll->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                         icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), err);
  if (U_FAILURE(err)) return Sign(a.compare(b));
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

String Trim(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return String(text.substr(begin, end - begin));
}
