// Text conversions between the system's text types, and comparison and case
// mapping under the user's locale (the process locale), all through ICU.
//
// String is UTF-8, WideString UTF-16, AnsiString 8-bit text in the ANSI code
// page. The ANSI code page is a process-wide setting, "windows-1251" by
// default (the QAV_ANSI_CODEPAGE environment variable sets the starting value).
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

// Comparison ignoring letter case under the user's locale: <0, 0 or >0.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
int CompareWideText(std::u16string_view a, std::u16string_view b);
bool SameWideText(std::u16string_view a, std::u16string_view b);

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
