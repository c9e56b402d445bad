// Text conversions between the system's text types, and comparison and case
// mapping under the user's locale (the process locale), all through ICU.
//
// String is UTF-8, WideString UTF-16, AnsiString 8-bit text in the ANSI code
// page. The ANSI code page is a setting of each copy of the platform (a
// module's own, the host's own), "windows-1251" by default (the
// QAV_ANSI_CODEPAGE environment variable sets the starting value of each).
// Conversions never fail: malformed input becomes replacement characters, and
// characters the ANSI code page lacks become "?".
#pragma once

#include <string_view>

#include "platform/com/widestring.h"
#include "platform/rtl/text_types.h"

WideString Utf8ToWide(std::string_view text);
String WideToUtf8(std::u16string_view text);

String AnsiCodePage();
void SetAnsiCodePage(const String& name);  // raises EConvertError for an unknown code page

AnsiString Utf8ToAnsi(std::string_view text);
String AnsiToUtf8(const AnsiString& text);
AnsiString WideToAnsi(std::u16string_view text);
WideString AnsiToWide(const AnsiString& text);

// Comparison ignoring letter case: <0, 0 or >0. Case is folded by Unicode's
// simple case folding, one code point to one, the same in every locale:
// "Да" equals "дА", while "straße" differs from "STRASSE" and "ﬁ" from "FI"
// (full folding would expand them). It is the one rule of every comparison
// that ignores case (names, case-insensitive indexes, Locate, filters),
// chosen because each character folds on its own: an index compares texts
// in place, and a partial key matches a prefix character by character.
// Texts order by their folded code points; malformed UTF-8 bytes by their value.
char32_t FoldCase(char32_t cp);
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// Whether `text` begins with `prefix`, ignoring case as CompareText does.
bool StartsText(std::string_view text, std::string_view prefix);
int CompareWideText(std::u16string_view a, std::u16string_view b);
bool SameWideText(std::u16string_view a, std::u16string_view b);
// `text` with every code point folded as CompareWideText folds it: two texts
// are SameWideText exactly when their folded forms are equal, so the folded
// form is the key under which a hash table finds a name ignoring case.
WideString FoldWideText(std::u16string_view text);

// Case mapping under the user's locale.
String AnsiUpperCase(std::string_view text);
String AnsiLowerCase(std::string_view text);
WideString WideUpperCase(std::u16string_view text);
WideString WideLowerCase(std::u16string_view text);

// Locale-aware ordering of texts (collation), as sorted lists and indexes
// compare them; `ignoreCase` compares without regard to letter case.
int CompareStrings(std::string_view a, std::string_view b, bool ignoreCase);

// Removes leading and trailing blanks and control characters (code <= 32).
String Trim(std::string_view text);
