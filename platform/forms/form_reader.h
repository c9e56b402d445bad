// The form reader: builds the components that a form describes into a root.
//
// Reading a form (syntax in docs/forms.md) into a root component:
//   1. the root (whose class must be the form's root class or derive from it)
//      takes the form's name, made unique among its owner's components, and
//      its properties;
//   2. each nested object, in the order of the text, is created by its
//      registered class with the root as owner (or, written "inherited",
//      found among the root's components), named, handed its enclosing object
//      when it is nested deeper than the root, stored in the root's published
//      field of its name, and given its properties; then its own nested objects;
//   3. properties that refer to components or to the root's methods are set
//      once the whole form is read, so that they may name what comes later;
//   4. csReading ends on every component read, then each one's Loaded runs,
//      root first, in creation order.
// Every component carries csLoading and csReading from the moment it is read
// until step 4. An unknown class or property, malformed text, or a value the
// property refuses raises EFormError saying where (a property's error names
// the class and property, and carries the setter's own message). The
// components read before the error stay with the root, which is then to be
// destroyed.
#pragma once

#include <string_view>

#include "platform/forms/form_parser.h"
#include "platform/rtl/component.h"

// Reads form text into `root`; `source` names the text in error messages.
void ReadForm(TComponent& root, std::string_view text, std::string_view source);

// A form text compiled into the library, registered under a name (by
// convention the class name of its root) for as long as the object lives.
// The text must outlive the registration; a string literal does.
class FormResource {
 public:
  FormResource(String name, std::string_view text);
  FormResource(const FormResource&) = delete;
  FormResource& operator=(const FormResource&) = delete;
  ~FormResource();

  const String& Name() const { return name_; }
  std::string_view Text() const { return text_; }

 private:
  String name_;
  std::string_view text_;
};

// Reads the form registered under `name` into `root`; EReadError "Resource
// <name> not found" when there is none.
void ReadFormResource(TComponent& root, std::string_view name);
