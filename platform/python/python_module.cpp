#include "platform/python/python_module.h"

#include "platform/python/python_api.h"

namespace {

constexpr char kCapsuleName[] = "qav.TPythonModule.function";

// What one function of a script module needs at call time. The interpreter
// reads the definition (name, documentation) whenever it likes, so it lives
// in a capsule that the function object references, and in the
// interpreter's memory, as the function object itself does: its texts are
// bytes objects it owns.
struct ModuleFunction {
  PyMethodDef definition;
  PyObject* name;           // bytes
  PyObject* documentation;  // bytes
  PyObject* qualifiedName;  // bytes: "module.function", for messages
  PythonRoutine routine;   // nullptr once the module object is gone
  PyObject* module;         // borrowed; valid while routine is set
};

ModuleFunction* FunctionOf(PyObject* capsule) {
  return static_cast<ModuleFunction*>(Py().PyCapsule_GetPointer(capsule, kCapsuleName));
}

void FreeFunction(ModuleFunction* function) {
  for (PyObject* text : {function->name, function->documentation, function->qualifiedName}) {
    if (text) Py().Py_DecRef(text);
  }
  Py().PyMem_Free(function);
}

void DeleteFunction(PyObject* capsule) { FreeFunction(FunctionOf(capsule)); }

PyObject* NewBytes(const String& text) {
  return Py().PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* CallFunction(PyObject* capsule, PyObject* args) {
  ModuleFunction* function = FunctionOf(capsule);
  if (!function) return nullptr;
  if (!function->routine) {
    const String message = String(Py().PyBytes_AsString(function->qualifiedName)) + " is no longer available";
    Py().PyErr_SetString(Py().RuntimeError, message.c_str());
    return nullptr;
  }
  return CalledFromPython([&] { return function->routine(function->module, args); });
}

// A new function record, or nullptr with a Python error set.
ModuleFunction* NewFunction(const String& moduleName, const String& name, const String& documentation,
                            PythonRoutine routine, PyObject* module) {
  auto* function = static_cast<ModuleFunction*>(Py().PyMem_Malloc(sizeof(ModuleFunction)));
  if (!function) return nullptr;
  *function = ModuleFunction{{}, nullptr, nullptr, nullptr, routine, module};
  if (!(function->name = NewBytes(name)) || !(function->documentation = NewBytes(documentation)) ||
      !(function->qualifiedName = NewBytes(moduleName + "." + name))) {
    FreeFunction(function);
    return nullptr;
  }
  function->definition = {Py().PyBytes_AsString(function->name), &CallFunction, METH_VARARGS,
                          Py().PyBytes_AsString(function->documentation)};
  return function;
}

}  // namespace

TPythonModule::~TPythonModule() {
  // After finalisation the interpreter's objects, capsules included, are gone.
  if (!InterpreterRunning() || (capsules_.empty() && pendingVars_.empty() && !module_)) return;
  GilLock gil;
  for (const PendingVar& var : pendingVars_) Py().Py_DecRef(var.value);
  for (PyObject* capsule : capsules_) {
    if (ModuleFunction* function = FunctionOf(capsule)) function->routine = nullptr;
    Py().Py_DecRef(capsule);
  }
  if (module_) {
    PyObject* modules = Py().PyImport_GetModuleDict();
    if (Py().PyDict_GetItemString(modules, moduleName_.c_str()) == module_) {
      Py().PyDict_DelItemString(modules, moduleName_.c_str());
    }
    Py().Py_DecRef(module_);
  }
  Py().PyErr_Clear();
}

void TPythonModule::SetModuleName(const String& name) {
  if (module_) throw EInvalidOperation("The script module " + moduleName_ + " is initialized already");
  moduleName_ = name;
}

void TPythonModule::AddMethod(const String& name, PythonRoutine routine, const String& documentation) {
  PendingMethod method{name, routine, documentation};
  if (!module_) {
    pending_.push_back(std::move(method));
    return;
  }
  engine_->CheckPython();
  GilLock gil;
  AddToModule(module_, method);
}

void TPythonModule::AddToModule(PyObject* module, const PendingMethod& method) {
  ModuleFunction* function = NewFunction(moduleName_, method.name, method.documentation, method.routine, module);
  if (!function) RaisePythonError();
  PyObject* capsule = Py().PyCapsule_New(function, kCapsuleName, &DeleteFunction);
  if (!capsule) {
    FreeFunction(function);
    RaisePythonError();
  }
  capsules_.push_back(capsule);
  OwnedRef moduleName(Checked(NewPyString(moduleName_)));
  OwnedRef callable(Checked(Py().PyCMethod_New(&function->definition, capsule, moduleName.get(), nullptr)));
  if (Py().PyObject_SetAttrString(module, method.name.c_str(), callable.get()) != 0) RaisePythonError();
}

void TPythonModule::Initialize() {
  if (module_) return;
  if (moduleName_.empty()) throw EInvalidOperation("A script module needs a name");
  if (!engine_) throw EInvalidOperation("The script module " + moduleName_ + " has no engine");
  engine_->CheckPython();
  GilLock gil;
  OwnedRef module(Checked(Py().PyModule_New(moduleName_.c_str())));
  for (const PendingMethod& method : pending_) AddToModule(module.get(), method);
  for (const PendingVar& var : pendingVars_) {
    if (Py().PyObject_SetAttrString(module.get(), var.name.c_str(), var.value) != 0) RaisePythonError();
  }
  if (Py().PyDict_SetItemString(Py().PyImport_GetModuleDict(), moduleName_.c_str(), module.get()) != 0) {
    RaisePythonError();
  }
  pending_.clear();
  for (const PendingVar& var : pendingVars_) Py().Py_DecRef(var.value);
  pendingVars_.clear();
  module_ = module.release();
}

void TPythonModule::SetVar(const String& name, PyObject* value) {
  if (!InterpreterRunning()) throw EDLLLoadError("Python is not properly initialized");
  GilLock gil;
  if (!value) RaisePythonError();
  if (!module_) {
    pendingVars_.push_back({name, value});
    return;
  }
  OwnedRef owned(value);
  if (Py().PyObject_SetAttrString(module_, name.c_str(), value) != 0) RaisePythonError();
}
