#include "platform/python/python_api.h"

#include "platform/python/python_engine.h"

PythonRuntime& Runtime() {
  // Never destroyed: the run time stays loaded until the process ends, and
  // objects of other libraries may still release references at exit.
  static PythonRuntime* runtime = new PythonRuntime;
  return *runtime;
}

namespace {

// str(object) into `text`; false, with the Python error pending, on failure.
bool TryText(PyObject* object, String& text) {
  OwnedRef str(Py().PyObject_Str(object));
  if (!str) return false;
  OwnedRef bytes(Py().PyUnicode_AsEncodedString(str.get(), "utf-8", "surrogateescape"));
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (!bytes || Py().PyBytes_AsStringAndSize(bytes.get(), &data, &size) != 0) return false;
  text.assign(data, static_cast<std::size_t>(size));
  return true;
}

// The joined result of traceback.<function>(args...), or empty text when
// the module or the call fails.
String FormatWithTraceback(const char* function, PyObject* first, PyObject* second = nullptr) {
  OwnedRef module(Py().PyImport_ImportModule("traceback"));
  OwnedRef callable(module ? Py().PyObject_GetAttrString(module.get(), function) : nullptr);
  OwnedRef args(second ? Py().PyTuple_Pack(2, first, second) : Py().PyTuple_Pack(1, first));
  OwnedRef lines(callable && args ? Py().PyObject_CallObject(callable.get(), args.get()) : nullptr);
  OwnedRef empty(Py().PyUnicode_FromString(""));
  OwnedRef joined(lines && empty ? Py().PyUnicode_Join(empty.get(), lines.get()) : nullptr);
  String text;
  if (!joined || !TryText(joined.get(), text)) text.clear();
  Py().PyErr_Clear();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

String AttributeText(PyObject* object, const char* name) {
  OwnedRef attribute(Py().PyObject_GetAttrString(object, name));
  String text;
  if (!attribute || !TryText(attribute.get(), text)) text.clear();
  Py().PyErr_Clear();
  return text;
}

}  // namespace

void RaisePythonError() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  Py().PyErr_Fetch(&type, &value, &traceback);
  if (!type) {
    throw EPythonError("SystemError: a Python call failed without raising an exception",
                       "SystemError", "a Python call failed without raising an exception", "");
  }
  Py().PyErr_NormalizeException(&type, &value, &traceback);
  OwnedRef typeRef(type), valueRef(value), tracebackRef(traceback);

  String typeName = AttributeText(type, "__name__");
  String message;
  if (value && !TryText(value, message)) message.clear();
  Py().PyErr_Clear();

  String head = value ? FormatWithTraceback("format_exception_only", type, value) : "";
  if (head.empty()) head = message.empty() ? typeName : typeName + ": " + message;
  String lines = traceback ? FormatWithTraceback("format_tb", traceback) : "";
  String full = head;
  if (!lines.empty()) full += "\nTraceback (most recent call last):\n" + lines;
  throw EPythonError(std::move(full), std::move(typeName), std::move(message), std::move(lines));
}

PyObject* Checked(PyObject* object) {
  if (!object) RaisePythonError();
  return object;
}

PyObject* NewPyString(const String& text) {
  return Py().PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                   "surrogateescape");
}

String PyObjectText(PyObject* object) {
  String text;
  if (!TryText(object, text)) RaisePythonError();
  return text;
}
