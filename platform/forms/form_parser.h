// The text of a form resource and its syntax tree.
//
// A form describes a root component and the components it owns: for each, its
// name, its class, its published property values and the objects nested in
// it. ParseForm checks the syntax only; it knows nothing of classes or
// properties, so a form that parses may still fail to read (form_reader.h).
// The syntax is described in docs/forms.md.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/text_types.h"

// A place in a form text; line and column count from 1, columns in characters.
struct FormPosition {
  int line = 1;
  int column = 1;
};

// A form that cannot be read. The message is "<source>:<line>:<column>:
// <reason>"; the parts are kept apart for callers that show them otherwise.
class EFormError : public EReadError {
 public:
  EFormError(String source, FormPosition position, String reason);
  const String& Source() const { return source_; }
  FormPosition Position() const { return position_; }
  const String& Reason() const { return reason_; }

 private:
  String source_;
  FormPosition position_;
  String reason_;
};

// A property value as written. What it means depends on the property it is
// given to: an identifier may name an enumeration value, a Boolean, a
// component of the form, a method of the root, or nil.
struct FormValue {
  enum class Kind { String, Integer, Float, Identifier, Set, List };
  Kind kind = Kind::String;
  FormPosition position;
  String text;                 // a String's characters (UTF-8), an Identifier's name
  std::int64_t integer = 0;    // an Integer
  double number = 0;           // a Float
  std::vector<String> items;   // a Set's identifiers, a List's strings
};

struct FormProperty {
  String name;  // may be dotted: "Font.Name"
  FormPosition position;
  FormValue value;
};

struct FormObject {
  bool inherited = false;  // "inherited": the component exists already
  String name;
  String className;
  FormPosition position;
  std::vector<FormProperty> properties;
  std::vector<FormObject> children;
};

// Compares identifiers (ASCII letters, digits, "_") without regard to case,
// as the names of forms are compared.
bool SameIdentifier(std::string_view a, std::string_view b);

// How deeply objects may nest in a form, the root counting as 1.
constexpr int kMaxFormDepth = 64;

// Parses a whole form; `source` names it in error messages. Raises EFormError
// at the first syntax error.
FormObject ParseForm(std::string_view text, std::string_view source);

// The name of a value kind as messages show it: "a string", "an integer", ...
const char* DescribeValueKind(FormValue::Kind kind);
