// The Python run time as this layer reaches it: a table of its functions,
// bound with dlsym once the library is loaded, and the interpreter lock.
//
// Nothing links libpython. Python.h is included for its types and constants
// only; every call goes through the table, so no symbol of the run time is
// referenced before the engine has loaded it. Only the layer's own sources
// include this header.
#pragma once

#include <Python.h>

#include <atomic>
#include <exception>

#include "platform/rtl/text_types.h"

// The functions of the run time the layer calls. Names that Python.h defines
// as macros are avoided (PyCMethod_New instead of PyCFunction_NewEx, and so
// on), since a macro would replace the member call.
#define QAV_PYTHON_FUNCTIONS(X)                                                  \
  X(Py_GetVersion)                                                               \
  X(Py_IsInitialized)                                                            \
  X(PyConfig_InitPythonConfig)                                                   \
  X(PyConfig_SetBytesString)                                                     \
  X(PyConfig_Clear)                                                              \
  X(Py_InitializeFromConfig)                                                     \
  X(PyStatus_Exception)                                                          \
  X(Py_FinalizeEx)                                                               \
  X(PyEval_SaveThread)                                                           \
  X(PyEval_RestoreThread)                                                        \
  X(PyGILState_Ensure)                                                           \
  X(PyGILState_Release)                                                          \
  X(Py_IncRef)                                                                   \
  X(Py_DecRef)                                                                   \
  X(PyErr_Occurred)                                                              \
  X(PyErr_Fetch)                                                                 \
  X(PyErr_NormalizeException)                                                    \
  X(PyErr_SetString)                                                             \
  X(PyErr_Clear)                                                                 \
  X(PyRun_StringFlags)                                                           \
  X(PyImport_AddModule)                                                          \
  X(PyImport_ImportModule)                                                       \
  X(PyImport_GetModuleDict)                                                      \
  X(PyModule_New)                                                                \
  X(PyModule_GetDict)                                                            \
  X(PyDict_GetItemString)                                                        \
  X(PyDict_SetItemString)                                                        \
  X(PyDict_DelItemString)                                                        \
  X(PyObject_GetAttrString)                                                      \
  X(PyObject_SetAttrString)                                                      \
  X(PyObject_CallObject)                                                         \
  X(PyObject_Str)                                                                \
  X(PyTuple_Pack)                                                                \
  X(PyUnicode_DecodeUTF8)                                                        \
  X(PyUnicode_AsEncodedString)                                                   \
  X(PyUnicode_FromString)                                                        \
  X(PyUnicode_Join)                                                              \
  X(PyBytes_AsStringAndSize)                                                     \
  X(PyBytes_AsString)                                                            \
  X(PyBytes_FromStringAndSize)                                                   \
  X(PyMem_Malloc)                                                                \
  X(PyMem_Free)                                                                  \
  X(PyLong_FromUnsignedLongLong)                                                 \
  X(PyCapsule_New)                                                               \
  X(PyCapsule_GetPointer)                                                        \
  X(PyCMethod_New)                                                               \
  X(PyType_FromSpec)                                                             \
  X(PyObject_CallNoArgs)

struct PythonApi {
#define QAV_PYTHON_FUNCTION_FIELD(name) decltype(&::name) name = nullptr;
  QAV_PYTHON_FUNCTIONS(QAV_PYTHON_FUNCTION_FIELD)
#undef QAV_PYTHON_FUNCTION_FIELD
  PyObject* None = nullptr;          // _Py_NoneStruct
  PyObject* RuntimeError = nullptr;  // *PyExc_RuntimeError
};

// This copy's binding of the process's one Python run time (each copy of the
// platform binds the functions for itself). Once a library is bound it stays loaded
// for the life of the process: the objects the interpreter hands out refer to
// its code, and the interpreter cannot be unloaded safely.
struct PythonRuntime {
  void* handle = nullptr;  // the dlopen handle; nullptr until bound
  // Bound to the run time the process held before (the program's own, or
  // one in the global scope), not to a library of a name.
  bool ofTheProcess = false;
  PythonApi api;
  // The interpreter was initialised by an engine of this layer (not by
  // someone else in the process), and the thread state it released then.
  bool initializedHere = false;
  PyThreadState* mainThread = nullptr;
  // True while the interpreter runs: set when it is initialised (or found
  // running), cleared when an engine finalises it.
  std::atomic<bool> live{false};
};

PythonRuntime& Runtime();

// The interpreter runs: an engine found it running or started it, and
// nothing has finalised it since, neither an engine nor the program that
// carries it (a Python program that loaded a module ends its interpreter
// before the module's own objects go at exit).
inline bool InterpreterRunning() {
  const PythonRuntime& runtime = Runtime();
  return runtime.live && runtime.api.Py_IsInitialized();
}

// The bound functions; only valid while Runtime().live.
inline const PythonApi& Py() { return Runtime().api; }

// Holds the interpreter's global lock for the current thread, whatever
// thread it is, for the guard's lifetime. Nests freely.
class GilLock {
 public:
  GilLock() : state_(Py().PyGILState_Ensure()) {}
  ~GilLock() { Py().PyGILState_Release(state_); }
  GilLock(const GilLock&) = delete;
  GilLock& operator=(const GilLock&) = delete;

 private:
  PyGILState_STATE state_;
};

// A new reference, released (with the lock held by the caller) on scope exit.
class OwnedRef {
 public:
  explicit OwnedRef(PyObject* object = nullptr) : object_(object) {}
  ~OwnedRef() {
    if (object_) Py().Py_DecRef(object_);
  }
  OwnedRef(const OwnedRef&) = delete;
  OwnedRef& operator=(const OwnedRef&) = delete;
  PyObject* get() const { return object_; }
  PyObject* release() {
    PyObject* object = object_;
    object_ = nullptr;
    return object;
  }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  PyObject* object_;
};

// Turns the pending Python error into EPythonError (its type, message and
// traceback in the message) and clears it. Call with the lock held, after a
// call of the run time reported failure.
[[noreturn]] void RaisePythonError();

// Runs `call`, C++ code that the interpreter called, and answers what it
// answers; a failure becomes a Python RuntimeError with its message (one
// that is no std::exception: "A C++ routine failed") and the answer
// nullptr, so that no C++ exception leaves through the interpreter. Lock held.
template <class F>
PyObject* CalledFromPython(F&& call) noexcept {
  try {
    return call();
  } catch (const std::exception& error) {
    Py().PyErr_SetString(Py().RuntimeError, error.what());
  } catch (...) {
    Py().PyErr_SetString(Py().RuntimeError, "A C++ routine failed");
  }
  return nullptr;
}

// `object` itself; raises the pending Python error when it is nullptr.
PyObject* Checked(PyObject* object);

// Text to a Python str: UTF-8, and bytes that are not UTF-8 kept as the
// interpreter keeps undecodable file names (surrogate escapes), so any file
// system path survives the round trip. Lock held; new reference.
PyObject* NewPyString(const String& text);

// str(object) as UTF-8 text, surrogate escapes turned back into their bytes.
// Lock held.
String PyObjectText(PyObject* object);
