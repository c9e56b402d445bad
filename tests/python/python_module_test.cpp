// Python modules made from C++: functions scripts call, values they read, and their life time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/python/python_module.h"
#include "python_support.h"

using ::testing::HasSubstr;

namespace {

PyObject* Greeting(PyObject*, PyObject*) { return GetPythonEngine().StringToPyObject("привет из C++"); }
PyObject* Nothing(PyObject*, PyObject*) { return GetPythonEngine().ReturnNone(); }
PyObject* Throwing(PyObject*, PyObject*) { throw std::runtime_error("маршрут сломался"); }

// A script module named `name` on the process's engine.
std::unique_ptr<TPythonModule> MakeModule(const std::string& name) {
  auto module = std::make_unique<TPythonModule>();
  module->SetModuleName(name);
  module->SetEngine(&Engine());
  return module;
}

TEST(PythonModule, ScriptsImportTheModuleAndCallItsFunctions) {
  auto module = MakeModule("qav_test_greeter");
  module->AddMethod("greet", &Greeting, "greet() -> string");
  module->AddMethod("nothing", &Nothing, "nothing() -> None");
  module->Initialize();

  Engine().ExecString("import qav_test_greeter as g\nresult = (g.greet(), g.greet(1, 'ignored'), g.nothing())");
  EXPECT_EQ(PyEval("result"), "('привет из C++', 'привет из C++', None)");
  EXPECT_EQ(PyEval("g.greet.__doc__"), "greet() -> string");
  EXPECT_EQ(PyEval("g.greet.__name__"), "greet");
  EXPECT_EQ(PyEval("g.__name__"), "qav_test_greeter");
}

TEST(PythonModule, MethodsAddedAfterInitializeJoinTheLiveModule) {
  auto module = MakeModule("qav_test_late");
  module->Initialize();
  module->AddMethod("greet", &Greeting, "greet() -> string");
  EXPECT_EQ(PyEval("__import__('qav_test_late').greet()"), "привет из C++");
}

TEST(PythonModule, ACppExceptionBecomesARuntimeErrorInTheScript) {
  auto module = MakeModule("qav_test_throwing");
  module->AddMethod("fail", &Throwing, "fail() -> never");
  module->Initialize();
  Engine().ExecString(
      "import qav_test_throwing\n"
      "try:\n"
      "    qav_test_throwing.fail()\n"
      "except RuntimeError as error:\n"
      "    caught = str(error)\n");
  EXPECT_EQ(PyEval("caught"), "маршрут сломался");
}

TEST(PythonModule, SetVarPublishesAValue) {
  auto module = MakeModule("qav_test_vars");
  module->Initialize();
  module->SetVar("title", GetPythonEngine().StringToPyObject("Ворнель"));
  EXPECT_EQ(PyEval("__import__('qav_test_vars').title"), "Ворнель");
}

TEST(PythonModule, ADestroyedModuleLeavesTheInterpreterAndItsFunctionsStopWorking) {
  auto module = MakeModule("qav_test_gone");
  module->AddMethod("greet", &Greeting, "greet() -> string");
  module->Initialize();
  Engine().ExecString("import qav_test_gone\nkept_greet = qav_test_gone.greet\ndel qav_test_gone");
  module.reset();

  EXPECT_EQ(PyEval("'qav_test_gone' in __import__('sys').modules"), "False");
  try {
    Engine().ExecString("kept_greet()");
    FAIL() << "no exception";
  } catch (const EPythonError& error) {
    EXPECT_EQ(error.PythonType(), "RuntimeError");
    EXPECT_THAT(error.PythonMessage(), HasSubstr("qav_test_gone.greet is no longer available"));
  }
  EXPECT_EQ(PyEval("kept_greet.__doc__"), "greet() -> string");
}

TEST(PythonModule, InitializeNeedsANameAndALoadedEngine) {
  Engine();
  TPythonModule unnamed;
  unnamed.SetEngine(&Engine());
  EXPECT_THROW(unnamed.Initialize(), EInvalidOperation);

  TPythonModule engineless;
  engineless.SetModuleName("qav_test_engineless");
  EXPECT_THROW(engineless.Initialize(), EInvalidOperation);

  TPythonEngine unloaded;
  TPythonModule onUnloaded;
  onUnloaded.SetModuleName("qav_test_unloaded");
  onUnloaded.SetEngine(&unloaded);
  EXPECT_THROW(onUnloaded.Initialize(), EDLLLoadError);
  EXPECT_EQ(PyEval("'qav_test_unloaded' in __import__('sys').modules"), "False");
}

TEST(PythonModule, TheNameIsFixedOnceInitialized) {
  auto module = MakeModule("qav_test_fixed");
  module->Initialize();
  EXPECT_THROW(module->SetModuleName("qav_test_renamed"), EInvalidOperation);
  EXPECT_EQ(module->ModuleName(), "qav_test_fixed");
}

}  // namespace
