// The Python engine: loading the run time, its settings, running code from any thread.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/python/python_module.h"
#include "python_support.h"

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Library names that load no Python run time: a missing file, a file that
// is no library, a library that is not Python.
const std::vector<std::string> kUnloadableLibraries = {
    "/nonexistent/libpython3.11.so.1.0",
    QAV_SOURCE_DIR "/README.md",
    "libsqlite3.so.0",
};

TEST(PythonEngineLoad, UnloadableRunTimeIsReportedOnlyByException) {
  for (const std::string& library : kUnloadableLibraries) {
    SCOPED_TRACE(library);
    ExpectInFreshProcess(
        [&] {
          TPythonEngine engine;
          engine.SetDllName(library);
          engine.SetFatalMsgDlg(false);
          engine.SetFatalAbort(false);
          bool raised = false;
          try {
            engine.LoadDll();
          } catch (const EDLLLoadError&) {
            raised = true;
          }
          if (int code = Check(raised, "LoadDll raises EDLLLoadError")) return code;
          if (int code = Check(!engine.Initialized(), "the engine is not initialised")) return code;
          try {
            GetPythonEngine();
          } catch (const ENoPythonEngine& error) {
            return Check(error.Message() == "No Python engine was created", "the accessor's message");
          }
          return Check(false, "GetPythonEngine raises ENoPythonEngine");
        },
        0, IsEmpty());
  }
}

// A program that carries the run time itself (as Debian's python3 does) and
// runs its interpreter: an engine uses that one, whatever its library name,
// and leaves it running when it goes.
TEST(PythonEngineLoad, AnEngineUsesTheInterpreterTheProgramRuns) {
  ExpectInFreshProcess(
      [] {
        void* program = dlopen(DefaultPythonLibrary().c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (int code = Check(program != nullptr, "the program loads Python")) return code;
        auto initialize = reinterpret_cast<void (*)(int)>(dlsym(program, "Py_InitializeEx"));
        auto run = reinterpret_cast<int (*)(const char*)>(dlsym(program, "PyRun_SimpleString"));
        auto running = reinterpret_cast<int (*)()>(dlsym(program, "Py_IsInitialized"));
        initialize(0);
        run("import __main__\n__main__.shared = 41");
        {
          TPythonEngine engine;
          engine.SetDllName("/nonexistent/libpython3.11.so.1.0");
          engine.SetFatalMsgDlg(false);
          engine.SetFatalAbort(false);
          engine.LoadDll();
          if (int code = Check(engine.Initialized(), "the engine runs")) return code;
          engine.ExecString("shared += 1");
        }
        if (int code = Check(running() != 0, "the program's interpreter still runs")) return code;
        return Check(run("import __main__\nassert __main__.shared == 42") == 0, "the engine ran in it");
      },
      0, IsEmpty());
}

// A Python program that loaded a module ends its interpreter at exit before
// the module's own objects go: they then leave the interpreter alone.
TEST(PythonEngineLoad, ObjectsThatOutliveTheProgramsInterpreterGoQuietly) {
  ExpectInFreshProcess(
      [] {
        void* program = dlopen(DefaultPythonLibrary().c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (int code = Check(program != nullptr, "the program loads Python")) return code;
        reinterpret_cast<void (*)(int)>(dlsym(program, "Py_InitializeEx"))(0);
        auto engine = std::make_unique<TPythonEngine>();
        engine->SetFatalMsgDlg(false);
        engine->SetFatalAbort(false);
        engine->LoadDll();
        auto module = std::make_unique<TPythonModule>();
        module->SetModuleName("qav_test_outlived");
        module->SetEngine(engine.get());
        module->Initialize();
        PyVariant text = PyVariant::FromString("left behind");
        reinterpret_cast<int (*)()>(dlsym(program, "Py_FinalizeEx"))();
        if (int code = Check(!engine->Initialized(), "the engine sees the interpreter gone")) return code;
        text = PyVariant();
        module.reset();
        engine.reset();
        return 0;
      },
      0, IsEmpty());
}

struct FatalFlagsCase {
  bool msgDlg;
  bool abort;
  int exitCode;
  bool printed;
};

TEST(PythonEngineLoad, FatalFlagsPrintTheReasonAndEndTheProcess) {
  const FatalFlagsCase cases[] = {
      {true, false, 0, true},
      {false, true, 1, false},
      {true, true, 1, true},
  };
  for (const FatalFlagsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "FatalMsgDlg " << c.msgDlg << ", FatalAbort " << c.abort);
    ExpectInFreshProcess(
        [&] {
          TPythonEngine engine;
          engine.SetDllName("/nonexistent/libpython3.11.so.1.0");
          engine.SetFatalMsgDlg(c.msgDlg);
          engine.SetFatalAbort(c.abort);
          try {
            engine.LoadDll();
          } catch (const EDLLLoadError&) {
          }
          return 0;
        },
        c.exitCode,
        c.printed ? ::testing::Matcher<const std::string&>(HasSubstr("/nonexistent/libpython3.11.so.1.0"))
                  : ::testing::Matcher<const std::string&>(IsEmpty()));
  }
}

TEST(PythonEngineLoad, LibraryNameSettingComesFromTheEnvironment) {
  const char* saved = std::getenv("QAV_PYTHON_LIBRARY");
  const std::string restore = saved ? saved : "";
  unsetenv("QAV_PYTHON_LIBRARY");
  const std::string builtIn = DefaultPythonLibrary();
  setenv("QAV_PYTHON_LIBRARY", "", 1);
  const std::string whenEmpty = DefaultPythonLibrary();
  setenv("QAV_PYTHON_LIBRARY", "/opt/python/libpython3.11.so", 1);
  const std::string whenSet = DefaultPythonLibrary();
  const std::string engineStartsWith = TPythonEngine().DllName();
  if (saved) {
    setenv("QAV_PYTHON_LIBRARY", restore.c_str(), 1);
  } else {
    unsetenv("QAV_PYTHON_LIBRARY");
  }

  EXPECT_THAT(builtIn, StartsWith("libpython3."));
  EXPECT_EQ(whenEmpty, builtIn);
  EXPECT_EQ(whenSet, "/opt/python/libpython3.11.so");
  EXPECT_EQ(engineStartsWith, whenSet);
}

TEST(PythonEngineLoad, AutoFinalizeDecidesWhetherTheInterpreterOutlivesItsEngine) {
  for (bool autoFinalize : {true, false}) {
    SCOPED_TRACE(autoFinalize ? "AutoFinalize" : "no AutoFinalize");
    ExpectInFreshProcess(
        [&] {
          {
            TPythonEngine first;
            first.SetAutoFinalize(autoFinalize);
            first.LoadDll();
            first.ExecString("survivor = 'still here'");
          }
          TPythonEngine second;
          second.LoadDll();
          try {
            const std::string value = Import("__main__").GetAttr("survivor").AsString();
            return Check(!autoFinalize && value == "still here", "the interpreter's state survives");
          } catch (const EPythonError& error) {
            return Check(autoFinalize && error.PythonType() == "AttributeError", "a new interpreter started");
          }
        },
        0, IsEmpty());
  }
}

TEST(PythonEngine, TheFirstEngineToLoadIsTheCurrentOne) {
  TPythonEngine& current = Engine();
  EXPECT_EQ(&GetPythonEngine(), &current);

  TPythonEngine sameRunTime;
  sameRunTime.SetDllName(current.DllName());
  sameRunTime.LoadDll();
  TPythonEngine otherRunTime;
  otherRunTime.SetDllName("libsqlite3.so.0");
  otherRunTime.SetFatalMsgDlg(false);
  otherRunTime.SetFatalAbort(false);
  EXPECT_THROW(otherRunTime.LoadDll(), EDLLLoadError);

  EXPECT_TRUE(sameRunTime.Initialized());
  EXPECT_FALSE(otherRunTime.Initialized());
  EXPECT_EQ(&GetPythonEngine(), &current);
}

TEST(PythonEngine, UnloadedEngineRefusesToRun) {
  TPythonEngine engine;
  EXPECT_THROW(engine.ExecString("x = 1"), EDLLLoadError);
  EXPECT_THROW(engine.StringToPyObject("x"), EDLLLoadError);
}

TEST(PythonEngine, ExecStringRunsStatementsInMain) {
  Engine().ExecString("import math\nexec_test = ', '.join(['Ворнель', str(math.isqrt(1764))])");
  EXPECT_EQ(Import("__main__").GetAttr("exec_test").AsString(), "Ворнель, 42");
}

TEST(PythonEngine, ExecStringRefusesANulCharacter) {
  Engine().ExecString("nul_test = 'untouched'");
  EXPECT_THROW(Engine().ExecString(std::string("nul_test = 'cut'\0 + 'off'", 25)), EConvertError);
  EXPECT_EQ(PyEval("nul_test"), "untouched");
}

struct ErrorCase {
  const char* source;
  const char* type;
  const char* message;
  const char* tracebackLine;  // nullptr when Python gives no traceback
};

TEST(PythonEngine, PythonErrorsCarryTypeMessageAndTraceback) {
  const ErrorCase cases[] = {
      {"raise ValueError('неверный код')", "ValueError", "неверный код", "line 1, in <module>"},
      {"def divide(a, b):\n    return a / b\ndivide(1, 0)\n", "ZeroDivisionError", "division by zero",
       "line 2, in divide"},
      {"import no_such_module_here", "ModuleNotFoundError", "No module named 'no_such_module_here'",
       "line 1, in <module>"},
      {"x = (", "SyntaxError", "'(' was never closed", nullptr},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.source);
    try {
      Engine().ExecString(c.source);
      ADD_FAILURE() << "no exception";
    } catch (const EPythonError& error) {
      EXPECT_EQ(error.PythonType(), c.type);
      EXPECT_THAT(error.PythonMessage(), HasSubstr(c.message));
      EXPECT_THAT(error.Message(), HasSubstr(std::string(c.type) + ": " + c.message));
      if (c.tracebackLine) {
        EXPECT_THAT(error.Message(), AllOf(HasSubstr("Traceback (most recent call last):"), HasSubstr(c.tracebackLine)));
        EXPECT_THAT(error.Traceback(), HasSubstr(c.tracebackLine));
      } else {
        EXPECT_THAT(error.Traceback(), IsEmpty());
      }
    }
  }
  // The error is cleared: the interpreter goes on.
  EXPECT_EQ(PyEval("1 + 1"), "2");
}

TEST(PythonEngine, AnyThreadMayCallIn) {
  Engine().ExecString("def thread_echo(text):\n    return text + '!'\n");
  constexpr int kThreads = 4;
  constexpr int kCalls = 200;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &good] {
      for (int i = 0; i < kCalls; ++i) {
        const std::string text = "нить " + std::to_string(t) + "/" + std::to_string(i);
        const PyVariant echo = Import("__main__").GetAttr("thread_echo");
        if (echo.Call(PyVariant::FromString(text)).AsString() == text + "!") ++good;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good, kThreads * kCalls);
}

}  // namespace
