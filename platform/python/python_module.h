// A script module made in C++: a named Python module whose functions are C++
// routines, importable by scripts once initialised.
//
//   TPythonModule module;
//   module.SetModuleName("vorn_tnved");
//   module.SetEngine(&engine);
//   module.AddMethod("vorn_db3", &vorn_db3, "vorn_db3() -> string");
//   module.Initialize();          // now `import vorn_tnved` works
//
// A routine is called with the interpreter lock held; it returns a new
// reference, or nullptr with a Python exception set. A C++ exception that
// leaves a routine becomes a Python RuntimeError with its message.
//
// When the module object is destroyed it leaves the interpreter's module
// cache, and its functions, should a script still hold one, raise
// RuntimeError instead of calling a routine that may be unloaded with its
// library.
#pragma once

#include <vector>

#include "platform/python/python_engine.h"

// self is the module object; args the tuple of positional arguments.
using PythonRoutine = PyObject* (*)(PyObject* self, PyObject* args);

class TPythonModule {
 public:
  TPythonModule() = default;
  ~TPythonModule();
  TPythonModule(const TPythonModule&) = delete;
  TPythonModule& operator=(const TPythonModule&) = delete;

  const String& ModuleName() const { return moduleName_; }
  // Raises EInvalidOperation once the module is initialised.
  void SetModuleName(const String& name);
  TPythonEngine* Engine() const { return engine_; }
  void SetEngine(TPythonEngine* engine) { engine_ = engine; }

  // Adds a function; before Initialize it waits for the module to be made,
  // after it the function joins the live module at once.
  void AddMethod(const String& name, PythonRoutine routine, const String& documentation);

  // Makes the module and enters it into the interpreter's module cache
  // (sys.modules) under ModuleName. Needs a name and an initialised engine
  // (EDLLLoadError otherwise). Initialising again does nothing.
  void Initialize();
  bool Initialized() const { return module_ != nullptr; }

  // The module object, borrowed; nullptr before Initialize.
  PyObject* Module() const { return module_; }
  // Binds `name` in the module to `value`, a new reference that the module
  // takes over (nullptr passes on the Python error that made it). Before
  // Initialize the binding waits for the module to be made. Needs an engine
  // that runs.
  void SetVar(const String& name, PyObject* value);

 private:
  struct PendingMethod {
    String name;
    PythonRoutine routine;
    String documentation;
  };
  struct PendingVar {
    String name;
    PyObject* value;  // owned
  };
  void AddToModule(PyObject* module, const PendingMethod& method);

  String moduleName_;
  TPythonEngine* engine_ = nullptr;
  std::vector<PendingMethod> pending_;
  std::vector<PendingVar> pendingVars_;
  PyObject* module_ = nullptr;
  // One per function made: holds the function's definition, which lives as
  // long as the function object does.
  std::vector<PyObject*> capsules_;
};
