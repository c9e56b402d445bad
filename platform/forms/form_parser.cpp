#include "platform/forms/form_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "platform/rtl/decimal.h"

namespace {

bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

void AppendUtf8(String& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

class Parser {
 public:
  Parser(std::string_view text, std::string_view source) : text_(text), source_(source) {}

  FormObject Form() {
    SkipBlanks();
    FormObject root = Object(ObjectKeyword(), 1);
    SkipBlanks();
    if (!AtEnd()) Fail(Here(), "text after the end of the form");
    return root;
  }

 private:
  [[noreturn]] void Fail(FormPosition at, String reason) const {
    throw EFormError(source_, at, std::move(reason));
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  char PeekAt(std::size_t ahead) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  FormPosition Here() const { return here_; }

  void Advance() {
    const char c = text_[pos_++];
    if (c == '\n') {
      ++here_.line;
      here_.column = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++here_.column;
    }
  }

  // Blanks, line breaks and // comments.
  void SkipBlanks() {
    while (!AtEnd()) {
      const char c = Peek();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        Advance();
      } else if (c == '/' && PeekAt(1) == '/') {
        while (!AtEnd() && Peek() != '\n') Advance();
      } else {
        return;
      }
    }
  }

  String Identifier(const char* what) {
    if (!IsIdentStart(Peek())) Fail(Here(), String(what) + " expected");
    const std::size_t start = pos_;
    while (!AtEnd() && IsIdentChar(Peek())) Advance();
    return String(text_.substr(start, pos_ - start));
  }

  void Expect(char c, const char* what) {
    SkipBlanks();
    if (Peek() != c) Fail(Here(), String(what) + " expected");
    Advance();
  }

  struct Keyword {
    bool inherited;
    FormPosition position;
  };

  Keyword ObjectKeyword() {
    const FormPosition at = Here();
    const String word = IsIdentStart(Peek()) ? Identifier("'object'") : String();
    if (SameIdentifier(word, "object")) return {false, at};
    if (SameIdentifier(word, "inherited")) return {true, at};
    Fail(at, "'object' or 'inherited' expected");
  }

  FormObject Object(Keyword keyword, int depth) {
    FormObject obj;
    obj.inherited = keyword.inherited;
    obj.position = keyword.position;
    SkipBlanks();
    obj.name = Identifier("component name");
    Expect(':', "':'");
    SkipBlanks();
    obj.className = Identifier("class name");
    for (;;) {
      SkipBlanks();
      if (AtEnd()) Fail(Here(), "'end' of object '" + obj.name + "' expected");
      const FormPosition at = Here();
      const String word = Identifier("property name, nested object or 'end'");
      if (SameIdentifier(word, "end")) return obj;
      if (SameIdentifier(word, "object") || SameIdentifier(word, "inherited")) {
        if (depth >= kMaxFormDepth) Fail(at, "objects nested too deeply");
        obj.children.push_back(Object({SameIdentifier(word, "inherited"), at}, depth + 1));
        continue;
      }
      if (!obj.children.empty()) Fail(at, "properties come before nested objects");
      obj.properties.push_back(Property(word, at));
    }
  }

  FormProperty Property(String name, FormPosition at) {
    FormProperty prop;
    prop.position = at;
    while (Peek() == '.') {
      Advance();
      name += '.';
      name += Identifier("property name");
    }
    prop.name = std::move(name);
    Expect('=', "'='");
    prop.value = Value();
    return prop;
  }

  FormValue Value() {
    SkipBlanks();
    FormValue value;
    value.position = Here();
    const char c = Peek();
    if (c == '\'' || c == '#') {
      value.kind = FormValue::Kind::String;
      value.text = StringValue();
    } else if (IsDigit(c) || c == '-' || c == '+' || c == '$') {
      Number(value);
    } else if (IsIdentStart(c)) {
      value.kind = FormValue::Kind::Identifier;
      value.text = Identifier("identifier");
    } else if (c == '[') {
      value.kind = FormValue::Kind::Set;
      SetItems(value.items);
    } else if (c == '(') {
      value.kind = FormValue::Kind::List;
      ListItems(value.items);
    } else {
      Fail(value.position, "value expected");
    }
    return value;
  }

  bool AtStringPart() const { return Peek() == '\'' || Peek() == '#'; }

  // Adjacent quoted parts and character codes, joined by "+" across blanks.
  String StringValue() {
    String out;
    for (;;) {
      while (AtStringPart()) {
        if (Peek() == '\'') {
          Quoted(out);
        } else {
          CharacterCode(out);
        }
      }
      SkipBlanks();
      if (Peek() != '+') return out;
      Advance();
      SkipBlanks();
      if (!AtStringPart()) Fail(Here(), "string expected after '+'");
    }
  }

  void Quoted(String& out) {
    const FormPosition start = Here();
    Advance();
    for (;;) {
      if (AtEnd() || Peek() == '\n' || Peek() == '\r') Fail(start, "unterminated string");
      if (Peek() == '\'') {
        Advance();
        if (Peek() != '\'') return;
      }
      out += Peek();
      Advance();
    }
  }

  void CharacterCode(String& out) {
    const FormPosition start = Here();
    Advance();
    const bool hex = Peek() == '$';
    if (hex) Advance();
    std::uint32_t code = 0;
    bool any = false;
    while (hex ? IsHexDigit(Peek()) : IsDigit(Peek())) {
      const std::uint32_t digit = hex ? HexValue(Peek()) : static_cast<std::uint32_t>(Peek() - '0');
      code = code > 0x10FFFF ? code : code * (hex ? 16 : 10) + digit;
      any = true;
      Advance();
    }
    if (!any) Fail(start, "character code expected after '#'");
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      Fail(start, "invalid character code");
    AppendUtf8(out, code);
  }

  void Number(FormValue& value) {
    const std::size_t start = pos_;
    const bool negative = Peek() == '-';
    if (Peek() == '-' || Peek() == '+') Advance();
    if (Peek() == '$') {
      Advance();
      HexNumber(value, negative);
    } else {
      DecimalNumber(value, start);
    }
    if (IsIdentChar(Peek()) || Peek() == '.') Fail(value.position, "malformed number");
  }

  void HexNumber(FormValue& value, bool negative) {
    std::uint64_t magnitude = 0;
    bool any = false;
    bool overflow = false;
    while (IsHexDigit(Peek())) {
      overflow = overflow || magnitude > (UINT64_MAX >> 4);
      magnitude = (magnitude << 4) | static_cast<std::uint64_t>(HexValue(Peek()));
      any = true;
      Advance();
    }
    if (!any) Fail(value.position, "hexadecimal digits expected after '$'");
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : INT64_MAX;
    if (overflow || magnitude > limit) Fail(value.position, "integer out of range");
    value.kind = FormValue::Kind::Integer;
    value.integer = negative ? static_cast<std::int64_t>(0 - magnitude)
                             : static_cast<std::int64_t>(magnitude);
  }

  void DecimalNumber(FormValue& value, std::size_t start) {
    const auto digits = [&] {
      bool any = false;
      while (IsDigit(Peek())) {
        Advance();
        any = true;
      }
      return any;
    };
    if (!digits()) Fail(value.position, "digits expected");
    bool isFloat = false;
    if (Peek() == '.' && IsDigit(PeekAt(1))) {
      Advance();
      digits();
      isFloat = true;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      Advance();
      if (Peek() == '-' || Peek() == '+') Advance();
      if (!digits()) Fail(value.position, "exponent digits expected");
      isFloat = true;
    }
    // Neither reads a leading "+".
    std::string_view number = text_.substr(start, pos_ - start);
    if (number.front() == '+') number.remove_prefix(1);
    const char* first = number.data();
    const char* last = first + number.size();
    std::from_chars_result read{};
    if (isFloat) {
      value.kind = FormValue::Kind::Float;
      read = ReadDouble(first, last, value.number);
      if (read.ec != std::errc() || !std::isfinite(value.number))
        Fail(value.position, "number out of range");
    } else {
      value.kind = FormValue::Kind::Integer;
      read = std::from_chars(first, last, value.integer);
      if (read.ec != std::errc()) Fail(value.position, "integer out of range");
    }
  }

  void SetItems(std::vector<String>& items) {
    Advance();
    SkipBlanks();
    if (Peek() == ']') {
      Advance();
      return;
    }
    for (;;) {
      SkipBlanks();
      items.push_back(Identifier("set member"));
      SkipBlanks();
      if (Peek() == ']') {
        Advance();
        return;
      }
      if (Peek() != ',') Fail(Here(), "',' or ']' expected");
      Advance();
    }
  }

  void ListItems(std::vector<String>& items) {
    const FormPosition start = Here();
    Advance();
    for (;;) {
      SkipBlanks();
      if (Peek() == ')') {
        Advance();
        return;
      }
      if (AtEnd()) Fail(start, "')' missing at the end of the list");
      if (!AtStringPart()) Fail(Here(), "string expected in list");
      items.push_back(StringValue());
    }
  }

  std::string_view text_;
  String source_;
  std::size_t pos_ = 0;
  FormPosition here_;
};

}  // namespace

bool SameIdentifier(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

EFormError::EFormError(String source, FormPosition position, String reason)
    : EReadError(source + ":" + std::to_string(position.line) + ":" +
                 std::to_string(position.column) + ": " + reason),
      source_(std::move(source)),
      position_(position),
      reason_(std::move(reason)) {}

FormObject ParseForm(std::string_view text, std::string_view source) {
  return Parser(text, source).Form();
}

const char* DescribeValueKind(FormValue::Kind kind) {
  switch (kind) {
    case FormValue::Kind::String:
      return "a string";
    case FormValue::Kind::Integer:
      return "an integer";
    case FormValue::Kind::Float:
      return "a number";
    case FormValue::Kind::Identifier:
      return "an identifier";
    case FormValue::Kind::Set:
      return "a set";
    case FormValue::Kind::List:
      return "a list";
  }
  return "a value";
}
