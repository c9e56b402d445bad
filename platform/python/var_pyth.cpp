#include "platform/python/var_pyth.h"

#include <utility>

#include "platform/python/python_api.h"

namespace {

// The current engine's interpreter, ready for a call.
void RequireInterpreter() { GetPythonEngine().CheckPython(); }

void AddReference(PyObject* object) {
  if (!object || !InterpreterRunning()) return;
  GilLock gil;
  Py().Py_IncRef(object);
}

// After the interpreter has been finalised its objects are gone; the
// reference is simply dropped.
void DropReference(PyObject* object) {
  if (!object || !InterpreterRunning()) return;
  GilLock gil;
  Py().Py_DecRef(object);
}

}  // namespace

PyVariant PyVariant::Own(PyObject* object) { return PyVariant(object); }

PyVariant PyVariant::FromString(const String& text) {
  return PyVariant(GetPythonEngine().StringToPyObject(text));
}

PyVariant::PyVariant(const PyVariant& other) : object_(other.object_) { AddReference(object_); }

PyVariant& PyVariant::operator=(const PyVariant& other) {
  if (this != &other) {
    AddReference(other.object_);
    DropReference(std::exchange(object_, other.object_));
  }
  return *this;
}

PyVariant::PyVariant(PyVariant&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}

PyVariant& PyVariant::operator=(PyVariant&& other) noexcept {
  if (this != &other) DropReference(std::exchange(object_, std::exchange(other.object_, nullptr)));
  return *this;
}

PyVariant::~PyVariant() { DropReference(object_); }

PyObject* PyVariant::Checked() const {
  if (!object_) throw EVariantError("The Python variant holds no object");
  return object_;
}

bool PyVariant::IsNone() const { return object_ && object_ == Runtime().api.None; }

PyVariant PyVariant::GetAttr(const String& name) const {
  RequireInterpreter();
  PyObject* object = Checked();
  GilLock gil;
  return PyVariant(::Checked(Py().PyObject_GetAttrString(object, name.c_str())));
}

PyVariant PyVariant::Call(const PyVariant& argument) const {
  RequireInterpreter();
  PyObject* callable = Checked();
  PyObject* value = argument.Checked();
  GilLock gil;
  OwnedRef arguments(::Checked(Py().PyTuple_Pack(1, value)));
  return PyVariant(::Checked(Py().PyObject_CallObject(callable, arguments.get())));
}

String PyVariant::AsString() const {
  RequireInterpreter();
  PyObject* object = Checked();
  GilLock gil;
  return PyObjectText(object);
}

PyVariant Import(const String& moduleName) {
  RequireInterpreter();
  GilLock gil;
  return PyVariant::Own(Checked(Py().PyImport_ImportModule(moduleName.c_str())));
}
