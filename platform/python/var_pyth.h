// The variant bridge: Python objects held from C++ and used late-bound, as a
// script would use them: import a module by name, read an attribute, call it
// with one argument, turn the result into text.
//
//   PyVariant vorn = Import("vorntnved.vorn");
//   vorn.GetAttr("show_html").Call(PyVariant::FromString(code));
//
// Every operation works through the current engine (GetPythonEngine(), so
// ENoPythonEngine when there is none) and takes the interpreter lock for the
// calling thread. A Python exception becomes EPythonError.
//
// Text is UTF-8. Bytes that are not UTF-8 pass into Python as the
// interpreter passes undecodable file names (surrogate escapes) and come back
// unchanged, so file-system paths of any bytes survive the round trip.
#pragma once

#include "platform/python/python_engine.h"

class PyVariant {
 public:
  // Holds nothing (not even None).
  PyVariant() = default;
  // Takes over a new reference (which may be nullptr).
  static PyVariant Own(PyObject* object);
  // A new Python str.
  static PyVariant FromString(const String& text);

  PyVariant(const PyVariant& other);
  PyVariant& operator=(const PyVariant& other);
  PyVariant(PyVariant&& other) noexcept;
  PyVariant& operator=(PyVariant&& other) noexcept;
  ~PyVariant();

  bool IsEmpty() const { return object_ == nullptr; }
  bool IsNone() const;
  // The held object, borrowed; nullptr when empty.
  PyObject* Object() const { return object_; }

  PyVariant GetAttr(const String& name) const;
  // The held object called with `argument` as its only positional argument.
  PyVariant Call(const PyVariant& argument) const;
  // str() of the held object.
  String AsString() const;

 private:
  explicit PyVariant(PyObject* object) : object_(object) {}
  // Raises EVariantError for an empty variant.
  PyObject* Checked() const;

  PyObject* object_ = nullptr;
};

// The module of that (dotted) name, imported as the import statement would:
// from the interpreter's module cache when it is there.
PyVariant Import(const String& moduleName);
