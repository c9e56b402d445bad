// The application wrapper that scripts reach the host's handles through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "notes/pyWrap.h"
#include "platform/python/vcl_wrapper.h"
#include "platform/rtl/application.h"
#include "python_support.h"

using ::testing::HasSubstr;

namespace {

// The process's application object, put back as it was after each test.
class ApplicationWrapper : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHandle_ = Application().Handle();
    savedMainForm_ = Application().OnGetMainFormHandle;
  }
  void TearDown() override {
    Application().SetHandle(savedHandle_);
    Application().OnGetMainFormHandle = savedMainForm_;
  }

  static std::unique_ptr<TPythonModule> MakeModule(const std::string& name) {
    auto module = std::make_unique<TPythonModule>();
    module->SetModuleName(name);
    module->SetEngine(&Engine());
    return module;
  }

 private:
  HWND savedHandle_ = 0;
  std::function<void(HWND&)> savedMainForm_;
};

TEST_F(ApplicationWrapper, ScriptsReadTheHandlesWhenTheyAsk) {
  auto module = MakeModule("qav_test_wrapped");
  VclWrapper wrapper;
  wrapper.SetEngine(&Engine());
  wrapper.SetModule(module.get());
  wrapper.Initialize();
  module->Initialize();
  Engine().ExecString("from qav_test_wrapped import Application as wrapped_application");

  // The host attaches the application after the scripts were set up.
  Application().SetHandle(0x1234);
  HWND mainForm = 0x5678;
  Application().OnGetMainFormHandle = [&mainForm](HWND& handle) { handle = mainForm; };
  EXPECT_EQ(PyEval("(wrapped_application.Handle, wrapped_application.MainFormHandle)"), "(4660, 22136)");
  mainForm = 0x9abc;
  EXPECT_EQ(PyEval("wrapped_application.MainFormHandle"), "39612");

  Application().OnGetMainFormHandle = nullptr;
  EXPECT_EQ(PyEval("wrapped_application.MainFormHandle"), "0");
}

TEST_F(ApplicationWrapper, AFailingHostBecomesARuntimeError) {
  auto module = MakeModule("qav_test_failing_host");
  module->Initialize();
  VclWrapper wrapper;
  wrapper.SetEngine(&Engine());
  wrapper.SetModule(module.get());
  wrapper.Initialize();
  struct Case {
    std::function<void(HWND&)> host;
    const char* message;
  };
  const Case cases[] = {
      {[](HWND&) { throw Exception("the host has gone"); }, "the host has gone"},
      {[](HWND&) { throw 42; }, "A C++ routine failed"},
  };
  for (const Case& c : cases) {
    Application().OnGetMainFormHandle = c.host;
    try {
      Engine().ExecString("__import__('qav_test_failing_host').Application.MainFormHandle");
      ADD_FAILURE() << "no exception";
    } catch (const EPythonError& error) {
      EXPECT_EQ(error.PythonType(), "RuntimeError");
      EXPECT_THAT(error.PythonMessage(), HasSubstr(c.message));
    }
  }
}

TEST_F(ApplicationWrapper, SetupWrapperPublishesTheApplicationIntoTheModule) {
  auto module = MakeModule("qav_test_setup_wrapper");
  SetupWrapper(*module);
  module->Initialize();
  Application().SetHandle(77);
  EXPECT_EQ(PyEval("__import__('qav_test_setup_wrapper').Application.Handle"), "77");
  ReleaseWrapper();
}

TEST_F(ApplicationWrapper, InitializeNeedsAnEngineAndAModule) {
  auto module = MakeModule("qav_test_unused");
  VclWrapper noEngine;
  noEngine.SetModule(module.get());
  EXPECT_THROW(noEngine.Initialize(), EInvalidOperation);

  VclWrapper noModule;
  noModule.SetEngine(&Engine());
  EXPECT_THROW(noModule.Initialize(), EInvalidOperation);
}

}  // namespace
