// The application object: one per process, its main-form handle and its exception handler.
#include <gtest/gtest.h>

#include "platform/rtl/application.h"

namespace {

// Leaves the process-wide application as it found it.
class ApplicationObject : public ::testing::Test {
 protected:
  void TearDown() override {
    Application().SetHandle(0);
    Application().OnGetMainFormHandle = nullptr;
    Application().OnException = nullptr;
  }
};

}  // namespace

TEST_F(ApplicationObject, OneObjectPerProcess) {
  EXPECT_EQ(&Application(), &Application());
  EXPECT_EQ(Application().Handle(), 0);
  Application().SetHandle(0x1234);
  EXPECT_EQ(Application().Handle(), 0x1234);
}

TEST_F(ApplicationObject, MainFormHandleComesFromTheHandler) {
  EXPECT_EQ(Application().MainFormHandle(), 0);
  Application().OnGetMainFormHandle = [](HWND& handle) {
    EXPECT_EQ(handle, 0);
    handle = 0x5678;
  };
  EXPECT_EQ(Application().MainFormHandle(), 0x5678);
}

TEST_F(ApplicationObject, ExceptionsGoToTheHandlerExceptAborts) {
  std::vector<std::pair<TObject*, String>> seen;
  Application().OnException = [&](TObject* sender, Exception& e) { seen.emplace_back(sender, e.Message()); };
  TObject sender;
  EConvertError convert("bad value");
  EAbort abort;
  Application().HandleException(convert, &sender);
  Application().HandleException(abort, &sender);
  Application().HandleException(convert);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<TObject*, String>{&sender, "bad value"}));
  EXPECT_EQ(seen[1].first, &Application());
}

TEST_F(ApplicationObject, WithoutAHandlerTheMessageGoesToStandardError) {
  EDatabaseError failure("Таблица не найдена");
  EAbort abort;
  testing::internal::CaptureStderr();
  Application().HandleException(failure);
  Application().HandleException(abort);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Таблица не найдена\n");
}
