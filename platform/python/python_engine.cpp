#include "platform/python/python_engine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/python/python_api.h"
#include "platform/rtl/scope_guard.h"

#ifndef QAV_DEFAULT_PYTHON_LIBRARY
#error "QAV_DEFAULT_PYTHON_LIBRARY must name the default Python run-time library"
#endif

namespace {

// Guards loading, finalising and the current engine.
std::mutex& EngineMutex() {
  static std::mutex mutex;
  return mutex;
}

TPythonEngine* currentEngine = nullptr;

String LoaderError() {
  const char* error = dlerror();
  return error ? String(error) : String("unknown error");
}

// Binds every function of the table from `handle`; raises EDLLLoadError
// naming the first one missing.
PythonApi BindFunctions(void* handle, const String& name) {
  PythonApi api;
  auto bind = [&](auto& field, const char* symbol) {
    void* address = dlsym(handle, symbol);
    if (!address) {
      throw EDLLLoadError("\"" + name + "\" is not a Python run time: it lacks " + symbol);
    }
    field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(address);
  };
#define QAV_BIND_PYTHON_FUNCTION(function) bind(api.function, #function);
  QAV_PYTHON_FUNCTIONS(QAV_BIND_PYTHON_FUNCTION)
#undef QAV_BIND_PYTHON_FUNCTION
  auto* none = static_cast<PyObject*>(dlsym(handle, "_Py_NoneStruct"));
  auto* runtimeError = static_cast<PyObject**>(dlsym(handle, "PyExc_RuntimeError"));
  if (!none || !runtimeError) {
    throw EDLLLoadError("\"" + name + "\" is not a Python run time: it lacks its built-in objects");
  }
  api.None = none;
  api.RuntimeError = *runtimeError;

  // The layer is compiled against one minor version's headers; structures
  // such as the configuration differ between versions.
  const String expected = std::to_string(PY_MAJOR_VERSION) + "." + std::to_string(PY_MINOR_VERSION) + ".";
  const String version = api.Py_GetVersion();
  if (version.compare(0, expected.size(), expected) != 0) {
    throw EDLLLoadError("\"" + name + "\" is Python " + version.substr(0, version.find(' ')) +
                        ", the engine needs Python " + expected + "x");
  }
  return api;
}

// The run time the process holds already, in the program itself (Debian's
// python3 carries it inside its executable and exports its functions) or in
// a library of the global scope: a handle on that scope, nil when it holds
// none. Binding it, rather than loading a library, keeps the process at one
// interpreter.
void* ProcessRuntime() {
  void* global = dlopen(nullptr, RTLD_NOW);
  if (global && dlsym(global, "Py_IsInitialized")) return global;
  if (global) dlclose(global);
  return nullptr;
}

// Binds the run time the process holds, or else makes the library of `name`
// the process's run time; or checks that it is the one already bound.
void BindRuntime(const String& name) {
  PythonRuntime& runtime = Runtime();
  if (runtime.ofTheProcess) return;
  if (!runtime.handle) {
    if (void* process = ProcessRuntime()) {
      ScopeGuard closeOnFailure([&] { dlclose(process); });
      runtime.api = BindFunctions(process, "the program's Python run time");
      closeOnFailure.Dismiss();
      runtime.handle = process;
      runtime.ofTheProcess = true;
      return;
    }
  }
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!handle) throw EDLLLoadError("Could not load the Python run time: " + LoaderError());
  if (runtime.handle) {
    // dlopen counts references; the first binding keeps the library loaded.
    dlclose(handle);
    if (handle != runtime.handle) {
      throw EDLLLoadError("\"" + name + "\" is not the Python run time already loaded in this process");
    }
    return;
  }
  ScopeGuard closeOnFailure([&] { dlclose(handle); });
  runtime.api = BindFunctions(handle, name);
  closeOnFailure.Dismiss();
  runtime.handle = handle;
}

String OwnExecutable() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? String(path, static_cast<std::size_t>(length)) : String();
}

String StatusText(const PyStatus& status) {
  String text = status.err_msg ? status.err_msg : "unknown error";
  return status.func ? String(status.func) + ": " + text : text;
}

// Starts the interpreter unless it runs already; true when this call started
// it. The starting thread then releases the lock, so that any thread can
// take it.
bool StartInterpreter() {
  PythonRuntime& runtime = Runtime();
  const PythonApi& api = runtime.api;
  if (runtime.live) return false;
  if (api.Py_IsInitialized()) {
    runtime.live = true;
    return false;
  }
  PyConfig config;
  api.PyConfig_InitPythonConfig(&config);
  // A guest in a host process: no signal handlers, no command line, no
  // warnings on standard error. The program name is the host's, so that the
  // search for the standard library does not depend on which python3 is on
  // the PATH.
  config.install_signal_handlers = 0;
  config.parse_argv = 0;
  config.pathconfig_warnings = 0;
  const String program = OwnExecutable();
  PyStatus status = program.empty() ? PyStatus{} : api.PyConfig_SetBytesString(&config, &config.program_name, program.c_str());
  if (!api.PyStatus_Exception(status)) status = api.Py_InitializeFromConfig(&config);
  api.PyConfig_Clear(&config);
  if (api.PyStatus_Exception(status)) {
    throw EDLLLoadError("The Python interpreter could not start: " + StatusText(status));
  }
  runtime.initializedHere = true;
  runtime.mainThread = api.PyEval_SaveThread();
  runtime.live = true;
  return true;
}

}  // namespace

String DefaultPythonLibrary() {
  const char* setting = std::getenv("QAV_PYTHON_LIBRARY");
  return setting && *setting ? String(setting) : String(QAV_DEFAULT_PYTHON_LIBRARY);
}

TPythonEngine::TPythonEngine() : dllName_(DefaultPythonLibrary()) {}

TPythonEngine::~TPythonEngine() {
  PythonRuntime& runtime = Runtime();
  {
    std::lock_guard lock(EngineMutex());
    if (currentEngine == this) currentEngine = nullptr;
    if (!(startedInterpreter_ && autoFinalize_ && runtime.live && runtime.initializedHere)) return;
    runtime.live = false;
    runtime.initializedHere = false;
  }
  // Outside the lock: a thread inside the interpreter may be waiting for it
  // while holding the interpreter lock that finalising needs.
  Py().PyEval_RestoreThread(std::exchange(runtime.mainThread, nullptr));
  Py().Py_FinalizeEx();
}

void TPythonEngine::LoadDll() {
  String failure;
  {
    std::lock_guard lock(EngineMutex());
    if (Initialized()) return;
    try {
      BindRuntime(dllName_);
      startedInterpreter_ = StartInterpreter();
      loaded_ = true;
      if (!currentEngine) currentEngine = this;
      return;
    } catch (const EDLLLoadError& error) {
      failure = error.Message();
    }
  }
  FailLoad(failure);
}

void TPythonEngine::FailLoad(const String& reason) {
  if (fatalMsgDlg_) std::fprintf(stderr, "%s\n", reason.c_str());
  if (fatalAbort_) std::exit(1);
  throw EDLLLoadError(reason);
}

bool TPythonEngine::Initialized() const { return loaded_ && InterpreterRunning(); }

void TPythonEngine::CheckPython() const {
  if (!Initialized()) throw EDLLLoadError("Python is not properly initialized");
}

void TPythonEngine::ExecString(const String& command) {
  CheckPython();
  if (command.find('\0') != String::npos) {
    throw EConvertError("A Python command cannot hold a NUL character");
  }
  GilLock gil;
  PyObject* main = Checked(Py().PyImport_AddModule("__main__"));
  PyObject* globals = Py().PyModule_GetDict(main);
  OwnedRef result(Checked(Py().PyRun_StringFlags(command.c_str(), Py_file_input, globals, globals, nullptr)));
}

PyObject* TPythonEngine::ReturnNone() {
  CheckPython();
  GilLock gil;
  Py().Py_IncRef(Py().None);
  return Py().None;
}

PyObject* TPythonEngine::StringToPyObject(const String& text) {
  CheckPython();
  GilLock gil;
  return Checked(NewPyString(text));
}

TPythonEngine& GetPythonEngine() {
  std::lock_guard lock(EngineMutex());
  if (!currentEngine) throw ENoPythonEngine("No Python engine was created");
  return *currentEngine;
}
