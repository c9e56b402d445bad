// The Python engine: loads the Python run time into the process when asked
// and runs the interpreter for the components that need it (script modules,
// the application wrapper, the variant bridge).
//
// The run time is a shared library loaded with dlopen from a library name
// that is a setting (DllName): by default the QAV_PYTHON_LIBRARY environment
// variable when it is set, otherwise the machine's Python run time the layer
// was built for. Nothing links libpython, so a process without Python loads
// and runs; only what needs the interpreter fails.
//
// Each copy of the platform (each module has its own, the host another) has
// at most one current engine: the first engine of that copy that loaded the
// run time, until it is destroyed. GetPythonEngine() answers it. The
// interpreter itself is the process's: an engine that finds it initialised
// (by another copy, or by the program, as python3 is) uses it as it is.
//
// Every operation that enters the interpreter takes its global lock for the
// calling thread and gives it back before returning, so callers on any
// thread need not think about it; script callbacks run with it held.
#pragma once

#include <utility>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/text_types.h"

// The run time's object type, declared here so that users of the layer need
// not see Python.h.
struct _object;
typedef struct _object PyObject;

// GetPythonEngine() when no engine has loaded the run time.
class ENoPythonEngine : public Exception {
 public:
  using Exception::Exception;
};

// The run time could not be loaded or initialised, or an operation needed
// an interpreter the engine does not have.
class EDLLLoadError : public Exception {
 public:
  using Exception::Exception;
};

// A Python exception that reached the layer. The message holds the
// exception's type and message followed by the traceback, as Python would
// print them; the parts are also kept apart.
class EPythonError : public Exception {
 public:
  EPythonError(String message, String pythonType, String pythonMessage, String traceback)
      : Exception(std::move(message)),
        pythonType_(std::move(pythonType)),
        pythonMessage_(std::move(pythonMessage)),
        traceback_(std::move(traceback)) {}
  const String& PythonType() const { return pythonType_; }  // e.g. "ValueError"
  const String& PythonMessage() const { return pythonMessage_; }
  const String& Traceback() const { return traceback_; }  // empty when Python gave none

 private:
  String pythonType_;
  String pythonMessage_;
  String traceback_;
};

// The library name an engine starts with: QAV_PYTHON_LIBRARY when set and
// not empty, else the built-in default.
String DefaultPythonLibrary();

class TPythonEngine {
 public:
  TPythonEngine();
  // Stops being the current engine. With AutoFinalize, an engine that
  // initialised the interpreter finalises it.
  ~TPythonEngine();
  TPythonEngine(const TPythonEngine&) = delete;
  TPythonEngine& operator=(const TPythonEngine&) = delete;

  // The run time to load: a file name as dlopen takes it (searched on the
  // library path) or a path. A process that holds a run time already, in
  // its program (as Debian's python3 does) or in a library of the global
  // scope, has it used instead, whatever the name: one interpreter.
  const String& DllName() const { return dllName_; }
  void SetDllName(const String& name) { dllName_ = name; }

  // Finalise the interpreter when the engine that initialised it goes.
  // A host that loads and unloads modules keeps it false: the interpreter
  // outlives every module.
  bool AutoFinalize() const { return autoFinalize_; }
  void SetAutoFinalize(bool value) { autoFinalize_ = value; }
  // On a failed load, print the reason on standard error ...
  bool FatalMsgDlg() const { return fatalMsgDlg_; }
  void SetFatalMsgDlg(bool value) { fatalMsgDlg_ = value; }
  // ... and end the process with exit code 1.
  bool FatalAbort() const { return fatalAbort_; }
  void SetFatalAbort(bool value) { fatalAbort_ = value; }

  // Loads the run time (the library of DllName) and initialises the
  // interpreter unless it is running already; the engine becomes the current
  // one if there is none. On failure it reports as the two flags say and, if
  // the process goes on, raises EDLLLoadError; the engine stays unloaded.
  // Loading an engine that is loaded does nothing.
  void LoadDll();
  // The run time is loaded and the interpreter is running.
  bool Initialized() const;

  // Runs Python statements (UTF-8 source) in the namespace of __main__.
  // A Python exception becomes EPythonError.
  void ExecString(const String& command);

  // For script functions (called with the interpreter lock held, as script
  // callbacks are; they also work without it):
  // None, with its reference count raised as a function result needs.
  PyObject* ReturnNone();
  // A new Python str holding `text` (see the variant bridge for the rules).
  PyObject* StringToPyObject(const String& text);

  // Raises EDLLLoadError "Python is not properly initialized" unless Initialized().
  void CheckPython() const;

 private:
  [[noreturn]] void FailLoad(const String& reason);

  String dllName_;
  bool autoFinalize_ = true;
  bool fatalMsgDlg_ = true;
  bool fatalAbort_ = true;
  bool loaded_ = false;
  bool startedInterpreter_ = false;  // this engine initialised the interpreter
};

// The current engine; raises ENoPythonEngine "No Python engine was created"
// when no engine has loaded the run time.
TPythonEngine& GetPythonEngine();
